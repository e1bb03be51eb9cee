import { useState } from "react";
import { runWindowAction } from "../../design-system/services/shell.ts";

const BUTTONS = [
  { color: "#e06c5a", glyph: "✕", action: "hide", label: "Close" },
  { color: "#e3b341", glyph: "–", action: "minimize", label: "Minimize" },
  { color: "#5bb574", glyph: "+", action: "toggleMaximize", label: "Zoom" },
] as const;

// The three circular window buttons; their glyphs show while the pointer is over the group.
export function WindowControls() {
  const [hover, setHover] = useState(false);
  return (
    <div style={{ display: "flex", gap: 8 }} onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      {BUTTONS.map((b) => (
        <button
          key={b.label}
          type="button"
          title={b.label}
          aria-label={b.label}
          onClick={() => runWindowAction(b.action)}
          style={{
            width: 12,
            height: 12,
            padding: 0,
            border: "none",
            borderRadius: "50%",
            background: b.color,
            cursor: "default",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            fontSize: 8,
            fontWeight: 700,
            lineHeight: 1,
            fontFamily: "var(--font-ui)",
          }}
        >
          <span style={{ color: "rgba(0,0,0,0.5)", opacity: hover ? 1 : 0, transition: "opacity 0.1s" }}>{b.glyph}</span>
        </button>
      ))}
    </div>
  );
}
