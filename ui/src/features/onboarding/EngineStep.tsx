import { Icon } from "../../design-system/components/Icon.tsx";
import { PrimaryButton, SecondaryButton, TextButton } from "../../design-system/components/buttons.tsx";
import { CheckBadge } from "./CheckBadge.tsx";
import { withName } from "./name-rules.ts";
import { accentDisc, CARD, HEADING, LEAD } from "./styles.ts";
import { requestMicrophone } from "./use-microphone-trusted.ts";

export interface EngineStepProps {
  name: string;
  microphone: boolean;
  onBack: () => void;
  onSkip: () => void;
  onNext: () => void;
}

export function EngineStep({ name, microphone, onBack, onSkip, onNext }: EngineStepProps) {
  return (
    <div>
      <h1 style={HEADING}>{withName("Nice to meet you", name, ".")}</h1>
      <p style={{ ...LEAD, lineHeight: 1.5, margin: "8px 0 22px" }}>A few quick things and you’re ready to dictate.</p>
      <div style={CARD}>
        <div style={{ display: "flex", alignItems: "center", gap: 9 }}>
          <span style={{ display: "flex", color: "var(--ink-faint)" }}>
            <Icon.chip size={16} />
          </span>
          <span style={{ flex: 1, fontSize: 14, fontWeight: 600, color: "var(--ink)" }}>Thai engine — Thonburian</span>
          <CheckBadge label="Ready" />
        </div>
        <p style={{ fontSize: 12.5, color: "var(--ink-faint)", lineHeight: 1.5, margin: "9px 0 0" }}>
          Nothing to download — Velto transcribes on the KARNUU server. Just grant the permissions below and you're set.
        </p>
      </div>
      <div style={{ ...CARD, marginTop: 12, display: "flex", alignItems: "center", gap: 12 }}>
        <span style={{ ...accentDisc(32), flexShrink: 0 }}>
          <Icon.mic size={16} />
        </span>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ fontSize: 14, fontWeight: 600, color: "var(--ink)" }}>Microphone</div>
          <div style={{ fontSize: 12.5, color: "var(--ink-faint)" }}>Let Velto hear you to transcribe speech.</div>
        </div>
        {microphone ? <CheckBadge label="Enabled" /> : <SecondaryButton onClick={requestMicrophone}>Enable</SecondaryButton>}
      </div>
      <div style={{ display: "flex", alignItems: "center", marginTop: 24 }}>
        <TextButton style={{ padding: "8px 4px" }} onClick={onBack}>
          ← Back
        </TextButton>
        <span style={{ flex: 1 }} />
        <TextButton style={{ padding: "8px 10px", marginRight: 4 }} onClick={onSkip}>
          Skip for now
        </TextButton>
        <PrimaryButton onClick={onNext}>Continue</PrimaryButton>
      </div>
    </div>
  );
}
