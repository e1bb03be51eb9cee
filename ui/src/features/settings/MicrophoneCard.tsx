import { Waveform } from "../../design-system/components/Waveform.tsx";
import type { CardProps } from "./card-props.ts";
import { MicrophoneSelect } from "./MicrophoneSelect.tsx";
import { SettingsCard } from "./SettingsCard.tsx";

export function MicrophoneCard({ held, save }: CardProps) {
  return (
    <SettingsCard title="Microphone" icon="mic">
      <MicrophoneSelect value={held.micDevice} onChange={(micDevice) => save({ micDevice })} />
      <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 14 }}>
        <span style={{ fontSize: 12, color: "var(--ink-faint)" }}>Input</span>
        {/* Decoration only: it does not follow the microphone's level. */}
        <div style={{ height: 26, display: "flex", alignItems: "center", color: "var(--accent)" }}>
          <Waveform active bars={28} height={22} width={3} gap={3} />
        </div>
      </div>
    </SettingsCard>
  );
}
