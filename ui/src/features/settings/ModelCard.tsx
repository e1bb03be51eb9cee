import { Icon } from "../../design-system/components/Icon.tsx";
import { SegmentedControl } from "../../design-system/components/SegmentedControl.tsx";
import { DIVIDER } from "../../design-system/styles/surfaces.ts";
import type { Config } from "../../design-system/types.ts";
import { MODEL_OPTIONS, rowStatus } from "./model-options.ts";
import { ModelRow } from "./ModelRow.tsx";
import { SettingsCard } from "./SettingsCard.tsx";
import type { ModelDownloads } from "./use-model-downloads.ts";

export interface ModelCardProps {
  held: Config;
  save: (change: Partial<Config>) => void;
  models: ModelDownloads;
}

export function ModelCard({ held, save, models }: ModelCardProps) {
  const { downloaded, progress, fetchIfMissing } = models;
  return (
    <SettingsCard
      title="Transcription model"
      icon="chip"
      right={<span style={{ fontSize: 10.5, fontFamily: "var(--font-mono)", color: "var(--ink-faint)" }}>openai/whisper</span>}
    >
      <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
        {MODEL_OPTIONS.map((m) => (
          <ModelRow
            key={m.id}
            m={m}
            active={held.model === m.id}
            status={rowStatus(progress[m.id], downloaded[m.id])}
            onClick={() => {
              save({ model: m.id });
              fetchIfMissing(m.id);
            }}
          />
        ))}
      </div>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 12,
          marginTop: 14,
          paddingTop: 14,
          borderTop: DIVIDER,
        }}
      >
        <span style={{ flex: 1, fontSize: 12, color: "var(--ink-soft)" }}>Run on</span>
        <SegmentedControl options={["CPU", "GPU"]} value={held.compute} onChange={(compute) => save({ compute })} />
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 12, color: "var(--ink-faint)" }}>
        <Icon.shield size={14} />
        <span style={{ fontSize: 11.5, color: "var(--ink-soft)" }}>Local model used as fallback if the server is unreachable.</span>
      </div>
    </SettingsCard>
  );
}
