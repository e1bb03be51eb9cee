import { Fragment, useEffect, useRef, useState } from "react";
import { HAIRLINE } from "../styles/surfaces.ts";
import { capsFor, captureKey, isSuperKey } from "./shortcut-keys.ts";
import { ModifierGlyph, isModifierGlyph } from "./ModifierGlyph.tsx";

export interface ShortcutFieldProps {
  accelerator: string;
  onRebind: (hotkey: string) => void;
  // Takes the focus when it appears (and scrolls into sight).
  autoFocus?: boolean;
}

const capStyle = {
  fontFamily: "var(--font-mono)",
  fontSize: 12,
  fontWeight: 500,
  color: "var(--ink)",
  background: "var(--surface-2)",
  border: HAIRLINE,
  borderBottomWidth: 2,
  borderRadius: 7,
  padding: "5px 10px",
  minWidth: 30,
  textAlign: "center",
  position: "relative",
} as const;

// Shows the hotkey as key caps; a click records the next shortcut pressed.
export function ShortcutField({ accelerator, onRebind, autoFocus = false }: ShortcutFieldProps) {
  const [capturing, setCapturing] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!autoFocus) return;
    button.current?.focus({ preventScroll: true });
    button.current?.scrollIntoView({ block: "center" });
  }, [autoFocus]);

  useEffect(() => {
    if (!capturing) return;
    let superHeld = false;
    // Capture phase on the window: the recording sees every key before any element does.
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (isSuperKey(e)) superHeld = true;
      const outcome = captureKey(e, superHeld);
      if (outcome.kind === "ignore") return;
      setCapturing(false);
      if (outcome.kind === "record") onRebind(outcome.hotkey);
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (isSuperKey(e)) superHeld = false;
    };
    // A key-up that goes to another window is never heard here.
    const onBlur = () => {
      superHeld = false;
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [capturing, onRebind]);

  const caps = capsFor(accelerator);
  return (
    <button
      type="button"
      data-shortcut-field
      ref={button}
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
