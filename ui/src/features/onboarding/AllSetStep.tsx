import { Icon } from "../../design-system/components/Icon.tsx";
import { PrimaryButton, TextButton } from "../../design-system/components/buttons.tsx";
import { RippleRings } from "../../design-system/components/RippleRings.tsx";
import { withName } from "./name-rules.ts";
import { accentDisc, HEADING, LEAD } from "./styles.ts";

export function AllSetStep({ name, onBack, onFinish }: { name: string; onBack: () => void; onFinish: () => void }) {
  return (
    <div style={{ display: "flex", flexDirection: "column", alignItems: "center", textAlign: "center", paddingTop: 12 }}>
      <div style={{ position: "relative", width: 96, height: 96, marginBottom: 22, display: "flex", alignItems: "center", justifyContent: "center" }}>
        <RippleRings />
        <span style={{ position: "relative", ...accentDisc(64) }}>
          <Icon.check size={30} />
        </span>
      </div>
      <h1 style={HEADING}>{withName("You’re all set", name, "!")}</h1>
      <p style={{ ...LEAD, maxWidth: 340, lineHeight: 1.55, margin: "10px 0 28px" }}>
        Hold <b style={{ color: "var(--ink-soft)", fontWeight: 600 }}>⌥ Space</b> anywhere — in any app — and start talking. Velto transcribes it and
        types it at your cursor.
      </p>
      <PrimaryButton onClick={onFinish}>Start dictating</PrimaryButton>
      <TextButton style={{ padding: "12px 4px", marginTop: 4 }} onClick={onBack}>
        ← Back
      </TextButton>
    </div>
  );
}
