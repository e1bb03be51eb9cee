import { Icon } from "../../design-system/components/Icon.tsx";
import { PrimaryButton, TextButton } from "../../design-system/components/buttons.tsx";
import { HotkeyText } from "../../design-system/components/HotkeyText.tsx";
import { hotkeyFailureWords, hotkeyHint } from "../../design-system/components/hotkey-words.ts";
import { RippleRings } from "../../design-system/components/RippleRings.tsx";
import { ShortcutField } from "../../design-system/components/ShortcutField.tsx";
import { useHotkeyFailure } from "../../design-system/services/hotkey-status.ts";
import { withName } from "./name-rules.ts";
import { accentDisc, HEADING, LEAD } from "./styles.ts";

export interface AllSetStepProps {
  name: string;
  hotkey: string;
  triggerMode: string;
  // Saves a shortcut recorded here; the step shows it at once.
  onRebind: (hotkey: string) => void;
  onBack: () => void;
  onFinish: () => void;
}

export function AllSetStep({ name, hotkey, triggerMode, onRebind, onBack, onFinish }: AllSetStepProps) {
  // A hotkey that cannot be registered is no way to start: the step says so and offers the field.
  const failure = useHotkeyFailure(hotkey);
  const paragraph = { ...LEAD, maxWidth: 340, lineHeight: 1.55, margin: "10px 0 28px" };
  return (
    <div style={{ display: "flex", flexDirection: "column", alignItems: "center", textAlign: "center", paddingTop: 12 }}>
      <div style={{ position: "relative", width: 96, height: 96, marginBottom: 22, display: "flex", alignItems: "center", justifyContent: "center" }}>
        <RippleRings />
        <span style={{ position: "relative", ...accentDisc(64) }}>
          <Icon.check size={30} />
        </span>
      </div>
      <h1 style={HEADING}>{withName("You’re all set", name, "!")}</h1>
      {failure ? (
        <>
          <p role="alert" data-hotkey-failure style={{ ...paragraph, marginBottom: 16 }}>
            <HotkeyText words={hotkeyFailureWords(hotkey, failure)} />
          </p>
          <div style={{ marginBottom: 28 }}>
            <ShortcutField accelerator={hotkey} onRebind={onRebind} />
          </div>
        </>
      ) : (
        <p data-hotkey-hint style={paragraph}>
          <HotkeyText
            words={hotkeyHint(hotkey, triggerMode, " anywhere — in any app — and start talking. Velto transcribes it and types it at your cursor.")}
          />
        </p>
      )}
      <PrimaryButton onClick={onFinish}>Start dictating</PrimaryButton>
      <TextButton style={{ padding: "12px 4px", marginTop: 4 }} onClick={onBack}>
        ← Back
      </TextButton>
    </div>
  );
}
