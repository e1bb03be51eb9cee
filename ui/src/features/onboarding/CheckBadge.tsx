import { Icon } from "../../design-system/components/Icon.tsx";

export function CheckBadge({ label }: { label: string }) {
  return (
    <span style={{ display: "inline-flex", alignItems: "center", gap: 5, color: "var(--ok)", fontSize: 12.5, fontWeight: 600, flexShrink: 0 }}>
      <Icon.check size={14} /> {label}
    </span>
  );
}
