import type { ReactNode } from "react";
import { Icon } from "../../design-system/components/Icon.tsx";
import { LiveDot } from "../../design-system/components/LiveDot.tsx";
import { Spinner } from "../../design-system/components/Spinner.tsx";
import { ERROR_COLOR } from "../../design-system/theme/tokens.ts";
import type { DictationState } from "../../design-system/types.ts";
import { Cross } from "./Cross.tsx";

const POP = "tb-pop 0.35s ease-out";

// The round glyph at the start of the pill and the bar.
export function StateGlyph({ state, size }: { state: DictationState; size: number }) {
  let content: ReactNode;
  let color = "var(--ink-soft)";
  let animation: string | undefined;
  switch (state) {
    case "idle":
      content = <Icon.mic size={17} />;
      break;
    case "listening":
      content = <LiveDot size={11} />;
      break;
    case "transcribing":
      content = <Spinner size={16} />;
      break;
    case "polishing":
      content = <Icon.sparkle size={16} />;
      color = "var(--accent)";
      break;
    case "done":
      content = <Icon.check size={16} />;
      color = "var(--ok)";
      animation = POP;
      break;
    case "error":
      content = <Cross size={15} />;
      color = ERROR_COLOR;
      animation = POP;
      break;
  }
  return (
    <div
      data-glyph={state}
      style={{
        width: size,
        height: size,
        flexShrink: 0,
        borderRadius: "50%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        background: state === "idle" ? "var(--surface-2)" : "transparent",
        color,
      }}
    >
      <span style={{ display: "flex", animation }}>{content}</span>
    </div>
  );
}
