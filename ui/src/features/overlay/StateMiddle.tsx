import type { CSSProperties } from "react";
import { Dots } from "../../design-system/components/Dots.tsx";
import type { LevelFeed } from "../../design-system/components/level-feed.ts";
import { Waveform } from "../../design-system/components/Waveform.tsx";
import { ERROR_COLOR } from "../../design-system/theme/tokens.ts";
import type { DictationState } from "../../design-system/types.ts";
import { errorText } from "./state-meta.ts";

// A text longer than the middle ends in an ellipsis inside it; min-width 0 lets it shrink.
const TEXT: CSSProperties = {
  fontSize: 14.5,
  fontWeight: 500,
  whiteSpace: "nowrap",
  overflow: "hidden",
  textOverflow: "ellipsis",
  minWidth: 0,
};

// The middle of the pill and the bar: a label, or the live waveform while listening.
export function StateMiddle({
  state,
  levels,
  label,
  feed,
  error,
}: {
  state: DictationState;
  levels: readonly number[];
  label: string | null;
  feed?: LevelFeed;
  error: string | null;
}) {
  let content;
  switch (state) {
    case "listening":
      content = (
        <Waveform
          active
          bars={22}
          height={26}
          width={3}
          gap={3}
          color="var(--ink)"
          levels={levels.length ? levels : undefined}
          feed={feed}
          glide={false}
        />
      );
      break;
    case "transcribing":
    case "polishing":
      content = (
        <span style={{ ...TEXT, display: "flex", alignItems: "center", gap: 9, color: state === "polishing" ? "var(--accent)" : "var(--ink-soft)" }}>
          <span style={TEXT}>{label}</span>
          <span style={{ display: "flex", flexShrink: 0 }}>
            <Dots size={4} gap={4} />
          </span>
        </span>
      );
      break;
    case "done":
      content = <span style={{ ...TEXT, color: "var(--ink)", fontWeight: 600, letterSpacing: "-0.01em" }}>{label}</span>;
      break;
    case "error":
      content = (
        <span data-text style={{ ...TEXT, color: ERROR_COLOR }}>
          {errorText(error)}
        </span>
      );
      break;
    default:
      content = <span style={{ ...TEXT, color: "var(--ink-faint)" }}>{label}</span>;
  }
  return (
    <div data-middle style={{ flex: 1, minWidth: 0, display: "flex", alignItems: "center" }}>
      {content}
    </div>
  );
}
