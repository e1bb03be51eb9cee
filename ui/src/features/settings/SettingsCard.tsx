import type { ReactNode } from "react";
import { Icon, type IconKey } from "../../design-system/components/Icon.tsx";
import { CARD_SURFACE } from "../../design-system/styles/surfaces.ts";

export interface SettingsCardProps {
  title: string;
  icon: IconKey;
  right?: ReactNode;
  children?: ReactNode;
}

export function SettingsCard({ title, icon, right, children }: SettingsCardProps) {
  const Glyph = Icon[icon];
  return (
    <section
      data-card={title}
      style={{
        ...CARD_SURFACE,
        padding: "calc(18px * var(--dsc)) 18px",
        minWidth: 0,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 9, marginBottom: 14 }}>
        <span style={{ color: "var(--ink-faint)", display: "flex" }}>
          <Glyph size={16} />
        </span>
        <h2 style={{ margin: 0, fontSize: 13.5, fontWeight: 600, color: "var(--ink)" }}>{title}</h2>
        {right !== undefined && <div style={{ marginLeft: "auto", display: "flex", alignItems: "center" }}>{right}</div>}
      </div>
      {children}
    </section>
  );
}
