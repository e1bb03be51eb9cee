import { HAIRLINE } from "../../design-system/styles/surfaces.ts";
import type { ModelOption } from "./model-options.ts";

export interface ModelRowProps {
  m: ModelOption;
  active: boolean;
  status: string | null;
  onClick: () => void;
}

const mono = { fontFamily: "var(--font-mono)" } as const;

export function ModelRow({ m, active, status, onClick }: ModelRowProps) {
  return (
    <button
      type="button"
      data-model={m.id}
      aria-pressed={active}
      onClick={onClick}
      style={{
        width: "100%",
        display: "flex",
        alignItems: "center",
        gap: 8,
        textAlign: "left",
        padding: "11px 12px",
        borderRadius: "var(--radius-sm)",
        border: active ? "1px solid var(--accent)" : HAIRLINE,
        background: active ? "var(--accent-soft)" : "var(--surface-2)",
        fontFamily: "var(--font-ui)",
        cursor: "pointer",
        transition: "background 0.12s, border-color 0.12s, opacity 0.08s ease",
      }}
    >
      <span
        style={{
          width: 16,
          height: 16,
          flexShrink: 0,
          borderRadius: "50%",
          border: active ? "5px solid var(--accent)" : "1.5px solid var(--ink-faint)",
        }}
      />
      {/* The name and size columns are as wide as their longest entries ("large-v3", "142 MB"; the
          mono face's 0.6 em a character, which WebKit rounds up to whole pixels), so the speed keeps room for "32× realtime" beside a
          "download" in a window of default size. */}
      <span style={{ ...mono, fontSize: 12.5, fontWeight: 600, color: "var(--ink)", minWidth: "5.2em", flexShrink: 0 }}>{m.id}</span>
      <span style={{ ...mono, fontSize: 11, color: "var(--ink-faint)", minWidth: "3.9em", flexShrink: 0 }}>{m.size}</span>
      {/* In a narrow window the free width may not hold the whole text: cut it, never overlap. */}
      <span
        data-speed
        title={`${m.speed} realtime`}
        style={{
          ...mono,
          fontSize: 11,
          color: "var(--ink-faint)",
          flex: 1,
          minWidth: 0,
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
        }}
      >
        {m.speed} realtime
      </span>
      {status !== null && (
        <span data-status style={{ ...mono, fontSize: 10.5, color: "var(--accent)", flexShrink: 0 }}>
          {status}
        </span>
      )}
      <span style={{ display: "flex", gap: 3, flexShrink: 0 }} aria-label={`accuracy ${m.acc} of 5`}>
        {[0, 1, 2, 3, 4].map((i) => (
          <span key={i} style={{ width: 5, height: 5, borderRadius: "50%", background: i < m.acc ? "var(--accent)" : "var(--line)" }} />
        ))}
      </span>
    </button>
  );
}
