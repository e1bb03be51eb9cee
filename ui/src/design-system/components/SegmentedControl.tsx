export interface SegmentedControlProps {
  options: readonly string[];
  value: string;
  onChange: (option: string) => void;
}

export function SegmentedControl({ options, value, onChange }: SegmentedControlProps) {
  return (
    <div
      role="group"
      style={{
        display: "flex",
        gap: 3,
        padding: 3,
        borderRadius: "var(--radius-sm)",
        background: "var(--surface-3)",
      }}
    >
      {options.map((option) => {
        const raised = option === value;
        return (
          <button
            key={option}
            type="button"
            aria-pressed={raised}
            // A click on the raised option saves again, as any other click does.
            onClick={() => onChange(option)}
            style={{
              flex: "1 1 0",
              minWidth: 0,
              border: "none",
              padding: "6px 8px",
              borderRadius: "calc(var(--radius-sm) - 3px)",
              fontFamily: "var(--font-ui)",
              fontSize: 12,
              fontWeight: 500,
              cursor: "pointer",
              background: raised ? "var(--surface)" : "transparent",
              color: raised ? "var(--ink)" : "var(--ink-soft)",
              boxShadow: raised ? "var(--shadow-sm)" : "none",
            }}
          >
            {option}
          </button>
        );
      })}
    </div>
  );
}
