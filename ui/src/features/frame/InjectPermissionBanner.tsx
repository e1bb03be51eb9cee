import { useState, type CSSProperties } from "react";
import { InkButton, OutlineButton } from "../../design-system/components/buttons.tsx";
import { invokeCommand } from "../../design-system/services/shell.ts";
import { useCoreEvent } from "../../design-system/services/use-core-event.ts";

// A size below the cards' buttons, and with the arrow pointer.
const BANNER_BUTTON: CSSProperties = { padding: "5px 11px", fontSize: 12, cursor: "default" };

function send(cmd: string) {
  invokeCommand(cmd).catch(() => {});
}

// Shown when a transcript could not be pasted; the payload's failure text is not shown.
export function InjectPermissionBanner() {
  const [shown, setShown] = useState(false);
  useCoreEvent("inject:needs-permission", () => setShown(true));
  if (!shown) return null;
  return (
    <div
      role="alert"
      style={{
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "10px 16px",
        background: "var(--accent-soft)",
        borderBottom: "0.5px solid color-mix(in oklch, var(--accent) 35%, transparent)",
        flexShrink: 0,
      }}
    >
      <span style={{ flex: 1, fontSize: 12.5, color: "var(--ink-soft)", lineHeight: 1.4 }}>
        <b style={{ color: "var(--ink)" }}>Transcribed, but couldn't paste it.</b>
        {" Velto needs Accessibility to insert at your cursor — enable it, then reopen Velto so it takes effect."}
      </span>
      <OutlineButton style={BANNER_BUTTON} onClick={() => send("request_accessibility")}>
        Open Settings
      </OutlineButton>
      <InkButton style={BANNER_BUTTON} onClick={() => send("restart_app")}>
        Reopen
      </InkButton>
      <OutlineButton aria-label="Dismiss" style={{ ...BANNER_BUTTON, padding: "5px 9px", color: "var(--ink-faint)" }} onClick={() => setShown(false)}>
        ✕
      </OutlineButton>
    </div>
  );
}
