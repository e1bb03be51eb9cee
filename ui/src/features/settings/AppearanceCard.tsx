import { SegmentedControl } from "../../design-system/components/SegmentedControl.tsx";
import type { CardProps } from "./card-props.ts";
import { SettingsCard } from "./SettingsCard.tsx";

export function AppearanceCard({ held, save }: CardProps) {
  return (
    <SettingsCard title="Appearance" icon="sparkle">
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <span style={{ flex: 1, fontSize: 12, color: "var(--ink-soft)" }}>Theme</span>
        <SegmentedControl
          options={["Light", "Dark"]}
          value={held.theme.dark ? "Dark" : "Light"}
          // Only dark changes; the frame repaints when the core's config:changed arrives.
          onChange={(option) => save({ theme: { ...held.theme, dark: option === "Dark" } })}
        />
      </div>
    </SettingsCard>
  );
}
