import { SecondaryButton, fadeWhenDisabled } from "../../design-system/components/buttons.tsx";
import type { CardProps } from "./card-props.ts";
import { ENDPOINT_HOST } from "./endpoint-host.ts";
import { HealthChip } from "./HealthChip.tsx";
import { SettingsCard } from "./SettingsCard.tsx";
import { useHealthCheck } from "./use-health-check.ts";

const faint = { fontSize: 12, color: "var(--ink-faint)", minWidth: 64 } as const;
const value = { fontSize: 12, fontFamily: "var(--font-mono)", color: "var(--ink-soft)" } as const;

export function ServerCard({ held }: Pick<CardProps, "held">) {
  const { endpoint, apiKey } = held.transcribe;
  const health = useHealthCheck(endpoint, apiKey);
  const checking = health.status === "checking";
  return (
    <SettingsCard title="Velto server" icon="globe">
      <p style={{ margin: "0 0 14px", fontSize: 12, color: "var(--ink-faint)", lineHeight: 1.5 }}>
        คำพูดของคุณถูกถอดเป็นข้อความด้วยโมเดล Thonburian บนเซิร์ฟเวอร์ของ Velto — แม่นภาษาไทยและไม่ต้องตั้งค่าอะไร
      </p>
      <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span style={faint}>Endpoint</span>
          <span data-selectable data-endpoint-host style={value}>
            {ENDPOINT_HOST}
          </span>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span style={faint}>Model</span>
          <span data-selectable style={value}>
            Thonburian (Thai)
          </span>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 2, minWidth: 0 }}>
          <SecondaryButton
            disabled={checking}
            onClick={health.run}
            style={{ padding: "6px 13px", fontWeight: 500, color: "var(--ink-soft)", ...fadeWhenDisabled(checking, 0.6) }}
          >
            {checking ? "Checking…" : "Test connection"}
          </SecondaryButton>
          <HealthChip status={health.status} error={health.error} />
        </div>
      </div>
    </SettingsCard>
  );
}
