import { CARD_SURFACE } from "../../design-system/styles/surfaces.ts";

export function StatCard({ value, unit, label }: { value: string; unit: string; label: string }) {
  return (
    <div
      data-stat={label}
      style={{
        flex: 1,
        minWidth: 0,
        ...CARD_SURFACE,
        background: "var(--surface-2)",
        padding: "calc(16px * var(--dsc)) 18px",
      }}
    >
      <div style={{ display: "flex", alignItems: "baseline", gap: 4 }}>
        <span data-value style={{ fontSize: 26, fontWeight: 600, color: "var(--ink)", letterSpacing: "-0.02em", fontVariantNumeric: "tabular-nums" }}>
          {value}
        </span>
        <span style={{ fontSize: 12.5, fontWeight: 500, color: "var(--ink-faint)" }}>{unit}</span>
      </div>
      <div style={{ fontSize: 12, color: "var(--ink-faint)", marginTop: 3 }}>{label}</div>
    </div>
  );
}
