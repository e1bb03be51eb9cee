import { useCallback } from "react";
import { HotkeyText } from "../../design-system/components/HotkeyText.tsx";
import { hotkeyFailureWords, hotkeyVerb } from "../../design-system/components/hotkey-words.ts";
import { SegmentedControl } from "../../design-system/components/SegmentedControl.tsx";
import { ShortcutField } from "../../design-system/components/ShortcutField.tsx";
import { Switch } from "../../design-system/components/Switch.tsx";
import { DIVIDER, HAIRLINE } from "../../design-system/styles/surfaces.ts";
import { type CardProps, smallLabel } from "./card-props.ts";
import { SettingsCard } from "./SettingsCard.tsx";

const keyCap = {
  fontSize: 11.5,
  fontFamily: "var(--font-mono)",
  color: "var(--ink)",
  background: "var(--surface-2)",
  border: HAIRLINE,
  borderRadius: 6,
  padding: "1px 6px",
} as const;

// hotkeyFailure: why the configured hotkey is not registered, or null while it is.
// focusShortcut: the view was opened to choose another shortcut, so the field takes the focus.
export function ActivationCard({
  held,
  save,
  hotkeyFailure,
  focusShortcut = false,
}: CardProps & { hotkeyFailure: string | null; focusShortcut?: boolean }) {
  const rebind = useCallback((hotkey: string) => save({ hotkey }), [save]);
  return (
    <SettingsCard title="Activation" icon="keyboard">
      <div style={{ display: "flex", flexDirection: "column", gap: 14 }}>
        <div>
          <div style={smallLabel}>Dictation hotkey</div>
          <ShortcutField accelerator={held.hotkey} onRebind={rebind} autoFocus={focusShortcut} />
          {hotkeyFailure && (
            <div
              role="alert"
              data-hotkey-failure
              style={{ marginTop: 8, fontSize: 12, lineHeight: 1.5, color: "var(--err, #e06c5a)", overflowWrap: "anywhere" }}
            >
              <HotkeyText words={hotkeyFailureWords(held.hotkey, hotkeyFailure)} keysColor="inherit" />
            </div>
          )}
          <div style={{ marginTop: 8, fontSize: 12, color: "var(--ink-faint)", lineHeight: 1.5 }}>
            Click above, then press your shortcut (e.g. <span style={keyCap}>Alt + Space</span>). {hotkeyVerb(held.triggerMode)} it to dictate.
          </div>
        </div>
        <div>
          <div style={smallLabel}>Trigger mode</div>
          <SegmentedControl options={["Push-to-talk", "Toggle"]} value={held.triggerMode} onChange={(triggerMode) => save({ triggerMode })} />
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 12, paddingTop: 14, borderTop: DIVIDER }}>
          <div style={{ flex: 1, minWidth: 0 }}>
            <div style={{ fontSize: 12.5, color: "var(--ink-soft)" }}>Type instead of paste</div>
            <div style={{ marginTop: 2, fontSize: 11.5, color: "var(--ink-faint)", lineHeight: 1.4 }}>
              Turn on for apps that ignore paste (e.g. LINE). A bit slower, but the text lands everywhere.
            </div>
          </div>
          <Switch label="Type instead of paste" on={held.typeInstead} onClick={() => save({ typeInstead: !held.typeInstead })} />
        </div>
      </div>
    </SettingsCard>
  );
}
