export interface SwitchProps {
  on: boolean;
  onClick: () => void;
  label?: string;
}

export function Switch({ on, onClick, label }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={onClick}
      style={{
        position: "relative",
        flexShrink: 0,
        width: 38,
        height: 22,
        padding: 0,
        border: "none",
        borderRadius: 999,
        background: on ? "var(--accent)" : "var(--line)",
        cursor: "pointer",
        transition: "background 0.15s, opacity 0.08s ease",
      }}
    >
      <span
        style={{
          position: "absolute",
          top: 2,
          left: on ? 18 : 2,
          width: 18,
          height: 18,
          borderRadius: "50%",
          background: "#fff",
          boxShadow: "0 1px 3px rgba(0,0,0,.25)",
          transition: "left 0.15s",
        }}
      />
    </button>
  );
}
