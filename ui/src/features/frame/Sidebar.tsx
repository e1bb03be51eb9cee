import { Icon, type IconKey } from "../../design-system/components/Icon.tsx";
import { DIVIDER, HAIRLINE } from "../../design-system/styles/surfaces.ts";
import { avatarLetter, displayName } from "./held-record.ts";
import { NavItem } from "./NavItem.tsx";

export type View = "home" | "settings";

export const NAV: readonly { id: string; icon: IconKey; label: string; view: View }[] = [
  { id: "home", icon: "bolt", label: "Home", view: "home" },
  { id: "history", icon: "clock", label: "History", view: "home" },
  { id: "settings", icon: "sliders", label: "Settings", view: "settings" },
];

export function Sidebar({
  productName,
  userName,
  view,
  onNavigate,
}: {
  productName: string;
  userName: string;
  view: View;
  onNavigate: (v: View) => void;
}) {
  return (
    <nav
      style={{
        width: 210,
        flexShrink: 0,
        background: "var(--surface)",
        borderRight: HAIRLINE,
        padding: 12,
        display: "flex",
        flexDirection: "column",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 9, padding: "6px 8px 16px" }}>
        <span
          style={{
            width: 26,
            height: 26,
            borderRadius: 8,
            background: "var(--ink)",
            color: "var(--surface)",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            flexShrink: 0,
          }}
        >
          <Icon.waveDot size={16} />
        </span>
        <span style={{ fontSize: 16, fontWeight: 700, color: "var(--ink)", letterSpacing: "-0.02em" }}>{productName}</span>
      </div>
      <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
        {NAV.map((n) => (
          <NavItem key={n.id} icon={n.icon} label={n.label} active={view === n.id} onClick={() => onNavigate(n.view)} />
        ))}
      </div>
      <div
        style={{
          marginTop: "auto",
          borderTop: DIVIDER,
          padding: "10px 8px",
          display: "flex",
          alignItems: "center",
          gap: 10,
        }}
      >
        <span
          data-avatar
          style={{
            width: 28,
            height: 28,
            borderRadius: "50%",
            background: "var(--surface-3)",
            fontSize: 12,
            fontWeight: 600,
            color: "var(--ink-soft)",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            flexShrink: 0,
          }}
        >
          {avatarLetter(userName)}
        </span>
        <div style={{ minWidth: 0 }}>
          <div
            data-user-name
            style={{ fontSize: 12.5, fontWeight: 600, color: "var(--ink)", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}
          >
            {displayName(userName)}
          </div>
          <div style={{ fontSize: 11, color: "var(--ink-faint)" }}>Local</div>
        </div>
      </div>
    </nav>
  );
}
