import { Icon, type IconKey } from "../../design-system/components/Icon.tsx";

export interface NavItemProps {
  icon: IconKey;
  label: string;
  active: boolean;
  onClick: () => void;
}

export function NavItem({ icon, label, active, onClick }: NavItemProps) {
  const Glyph = Icon[icon];
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? "page" : undefined}
      style={{
        width: "100%",
        display: "flex",
        alignItems: "center",
        gap: 10,
        textAlign: "left",
        border: "none",
        padding: "calc(8px * var(--dsc)) 10px",
        borderRadius: "var(--radius-sm)",
        fontFamily: "var(--font-ui)",
        fontSize: 13.5,
        background: active ? "var(--surface-3)" : "transparent",
        color: active ? "var(--ink)" : "var(--ink-soft)",
        fontWeight: active ? 600 : 500,
        transition: "background 0.12s, color 0.12s",
      }}
    >
      <span style={{ display: "flex", color: active ? "var(--accent)" : "var(--ink-faint)" }}>
        <Glyph size={17} />
      </span>
      {label}
    </button>
  );
}
