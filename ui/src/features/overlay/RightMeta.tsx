import { GlyphText } from "../../design-system/components/ModifierGlyph.tsx";
import { ERROR_COLOR } from "../../design-system/theme/tokens.ts";
import type { DictationState } from "../../design-system/types.ts";
import { STATE_META } from "./state-meta.ts";

export function rightText(state: DictationState, override: string | null): string | null {
  return override ?? STATE_META[state].right;
}

export function metaColor(state: DictationState): string {
  if (state === "listening") return "var(--accent)";
  if (state === "error") return ERROR_COLOR;
  return "var(--ink-faint)";
}

// The small monospace text at the end: the time, the word count or a hint.
export function RightMeta({ state, override }: { state: DictationState; override: string | null }) {
  const text = rightText(state, override);
  if (text === null) return null;
  return (
    <span
      data-right
      style={{
        fontFamily: "var(--font-mono)",
        fontSize: 11.5,
        fontWeight: 500,
        letterSpacing: "0.01em",
        fontVariantNumeric: "tabular-nums",
        whiteSpace: "nowrap",
        flexShrink: 0,
        color: metaColor(state),
        position: "relative",
      }}
    >
      <GlyphText text={text} />
    </span>
  );
}
