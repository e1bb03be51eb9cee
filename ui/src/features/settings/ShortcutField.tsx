import { Fragment, useEffect, useState } from "react";
import { capsFor, captureKey } from "./keys.ts";
import { ModifierGlyph, isModifierGlyph } from "./ModifierGlyph.tsx";

export interface ShortcutFieldProps {
  accelerator: string;
  onRebind: (hotkey: string) => void;
}

const capStyle = {
  fontFamily: "var(--font-mono)",
  fontSize: 12,
  fontWeight: 500,
  color: "var(--ink)",
  background: "var(--surface-2)",
  border: "0.5px solid var(--line)",
  borderBottomWidth: 2,
  borderRadius: 7,
  padding: "5px 10px",
  minWidth: 30,
  textAlign: "center",
  position: "relative",
} as const;

// Shows the hotkey as key caps; a click records the next shortcut pressed.
export function ShortcutField({ accelerator, onRebind }: ShortcutFieldProps) {
  const [capturing, setCapturing] = useState(false);

  useEffect(() => {
    if (!capturing) return;
    // Capture phase on the window: the recording sees every key before any element does.
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const outcome = captureKey(e);
      if (outcome.kind === "ignore") return;
      setCapturing(false);
      if (outcome.kind === "record") onRebind(outcome.hotkey);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [capturing, onRebind]);

  const caps = capsFor(accelerator);
  return (
    <button
      type="button"
      data-shortcut-field
      onClick={() => setCapturing((c) => !c)}
      style={{
        border: "none",
        background: "transparent",
        padding: 0,
        fontFamily: "var(--font-ui)",
        display: "flex",
        alignItems: "center",
        gap: 8,
        cursor: "pointer",
        textAlign: "left",
      }}
    >
      {capturing ? (
        <span style={{ fontSize: 12.5, fontWeight: 500, color: "var(--accent)" }}>Press a shortcut… (Esc to cancel)</span>
      ) : (
        <>
          {caps.map((cap, i) => (
            <Fragment key={i}>
              {i > 0 && <span style={{ fontSize: 12, color: "var(--ink-faint)" }}>+</span>}
              <span data-cap style={capStyle}>
                {isModifierGlyph(cap) ? <ModifierGlyph glyph={cap} /> : cap}
              </span>
            </Fragment>
          ))}
          <span style={{ marginLeft: 4, fontSize: 12, color: "var(--ink-faint)" }}>Click to rebind</span>
        </>
      )}
    </button>
  );
}
