import type { CSSProperties } from "react";
import type { LevelFeed } from "../../design-system/components/level-feed.ts";
import type { DictationState } from "../../design-system/types.ts";
import { Orb } from "./Orb.tsx";
import { RightMeta } from "./RightMeta.tsx";
import { StateGlyph } from "./StateGlyph.tsx";
import { StateMiddle } from "./StateMiddle.tsx";
import { surfaceStyle } from "./surface-style.ts";

export interface IndicatorProps {
  shape: string;
  state: DictationState;
  levels: readonly number[];
  // The state's label, the right-hand text's override.
  label: string | null;
  // The levels that follow, of the same count, drawn onto the bars without a render.
  feed?: LevelFeed;
  override: string | null;
  fill: boolean;
  osFrost: boolean;
  error: string | null;
  width: number;
}

// The indicator in its shape: "pill", "orb", and the bar for every other value.
export function Indicator(props: IndicatorProps) {
  const { shape, state, levels, feed, label, override, fill, osFrost, error, width } = props;
  if (shape === "orb") return <Orb state={state} levels={levels} feed={feed} label={label} override={override} error={error} />;
  const pill = shape === "pill";
  const row: CSSProperties = {
    ...surfaceStyle(osFrost, fill),
    display: "flex",
    alignItems: "center",
    gap: pill ? 11 : 13,
    height: fill ? "100%" : pill ? 52 : 56,
    padding: pill ? "0 16px 0 11px" : "0 16px 0 13px",
    borderRadius: pill ? 999 : "var(--radius)",
    fontFamily: "var(--font-ui)",
    width: pill && !fill ? width : "100%",
    minWidth: pill && !fill ? 244 : undefined,
  };
  return (
    <div data-indicator={pill ? "pill" : "bar"} data-state={state} style={row}>
      <StateGlyph state={state} size={pill ? 30 : 32} />
      <StateMiddle state={state} levels={levels} feed={feed} label={label} error={error} />
      {!pill && <span style={{ width: 1, height: 22, background: "var(--line)", flexShrink: 0 }} />}
      <RightMeta state={state} override={override} />
    </div>
  );
}
