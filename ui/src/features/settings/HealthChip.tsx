import type { HealthStatus } from "./use-health-check.ts";

const pill = {
  fontSize: 12,
  fontWeight: 500,
  padding: "3px 9px",
  borderRadius: 999,
} as const;

// The design system has no error colour; --err is left for a theme to define.
const ERR = "var(--err, #e06c5a)";

export function HealthChip({ status, error }: { status: HealthStatus; error: string }) {
  if (status === "ok") {
    return (
      <span
        data-health="ok"
        style={{
          ...pill,
          color: "var(--ok)",
          background: "color-mix(in oklch, var(--ok) 12%, transparent)",
          border: "0.5px solid color-mix(in oklch, var(--ok) 30%, transparent)",
        }}
      >
        Connected
      </span>
    );
  }
  if (status !== "error") return null;
  return (
    <span
      data-health="error"
      title={error || undefined}
      style={{
        ...pill,
        color: ERR,
        background: `color-mix(in oklch, ${ERR} 10%, transparent)`,
        border: `0.5px solid color-mix(in oklch, ${ERR} 25%, transparent)`,
        maxWidth: 200,
        minWidth: 0,
        whiteSpace: "nowrap",
        overflow: "hidden",
        textOverflow: "ellipsis",
      }}
    >
      {error ? `Unreachable — ${error}` : "Unreachable"}
    </span>
  );
}
