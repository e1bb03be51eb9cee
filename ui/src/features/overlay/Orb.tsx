import type { ReactNode } from "react";
import { Icon } from "../../design-system/components/Icon.tsx";
import { GlyphText } from "../../design-system/components/ModifierGlyph.tsx";
import type { LevelFeed } from "../../design-system/components/level-feed.ts";
import { RippleRings } from "../../design-system/components/RippleRings.tsx";
import { Spinner } from "../../design-system/components/Spinner.tsx";
import { Waveform } from "../../design-system/components/Waveform.tsx";
import { ERROR_COLOR } from "../../design-system/theme/tokens.ts";
import type { DictationState } from "../../design-system/types.ts";
import { Cross } from "./Cross.tsx";
import { metaColor, rightText } from "./RightMeta.tsx";
import { errorText } from "./state-meta.ts";
import { surfaceStyle } from "./surface-style.ts";

const DISC = 92;

function discContent(state: DictationState, levels: readonly number[], feed?: LevelFeed): { node: ReactNode; color: string; animation?: string } {
  switch (state) {
    case "idle":
      return { node: <Icon.mic size={24} />, color: "var(--ink-soft)" };
    case "listening":
      return {
        node: (
          <Waveform
            active
            bars={7}
            height={34}
            width={3.5}
            gap={3.5}
            color="var(--ink)"
            levels={levels.length ? levels.slice(0, 7) : undefined}
            feed={feed}
            glide={false}
          />
        ),
        color: "var(--ink)",
      };
    case "transcribing":
      return { node: <Spinner size={26} stroke={2.4} />, color: "var(--ink-soft)" };
    case "polishing":
      return { node: <Icon.sparkle size={26} />, color: "var(--accent)", animation: "tb-breathe 1.4s ease-in-out infinite" };
    case "done":
      return { node: <Icon.check size={30} sw={2.4} />, color: "var(--ok)", animation: "tb-pop 0.4s ease-out" };
    case "error":
      return { node: <Cross size={26} />, color: ERROR_COLOR, animation: "tb-pop 0.35s ease-out" };
  }
}

// The round shape: a disc with a label pill under it. It never fills the window.
export function Orb({
  state,
  levels,
  label,
  feed,
  override,
  error,
}: {
  state: DictationState;
  levels: readonly number[];
  label: string | null;
  feed?: LevelFeed;
  override: string | null;
  error: string | null;
}) {
  const content = discContent(state, levels, feed);
  const first = state === "error" ? errorText(error) : state === "listening" ? "Listening" : label;
  const second = rightText(state, override);
  const firstColor = state === "done" ? "var(--ink)" : state === "error" ? ERROR_COLOR : "var(--ink-soft)";
  return (
    <div
      data-indicator="orb"
      data-state={state}
      style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 12, maxWidth: "100%", fontFamily: "var(--font-ui)" }}
    >
      <div style={{ position: "relative", width: DISC, height: DISC, flexShrink: 0 }}>
        {state === "listening" && <RippleRings />}
        <div
          style={{
            ...surfaceStyle(false, false),
            position: "absolute",
            inset: 0,
            borderRadius: "50%",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            color: content.color,
          }}
        >
          <span style={{ display: "flex", animation: content.animation }}>{content.node}</span>
        </div>
      </div>
      <div
        style={{
          ...surfaceStyle(false, false, "var(--shadow-sm)"),
          height: 26,
          padding: "0 11px",
          borderRadius: 999,
          display: "flex",
          alignItems: "center",
          gap: 7,
          whiteSpace: "nowrap",
          maxWidth: "100%",
        }}
      >
        {/* Never wider than the window: a long message ends in an ellipsis inside the pill. */}
        <span data-text style={{ fontSize: 12, fontWeight: 500, color: firstColor, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis" }}>
          {first}
        </span>
        {second !== null && (
          <span
            style={{
              fontFamily: "var(--font-mono)",
              fontSize: 10.5,
              fontVariantNumeric: "tabular-nums",
              color: metaColor(state),
              flexShrink: 0,
              position: "relative",
            }}
          >
            <GlyphText text={second} />
          </span>
        )}
      </div>
    </div>
  );
}
