import type { CSSProperties } from "react";
import { CARD_SURFACE } from "../../design-system/styles/surfaces.ts";

export const HEADING: CSSProperties = { fontSize: 27, fontWeight: 600, color: "var(--ink)", letterSpacing: "-0.02em", margin: 0 };

export const LEAD: CSSProperties = { fontSize: 14, color: "var(--ink-faint)" };

export const CARD: CSSProperties = { ...CARD_SURFACE, padding: 16 };

// The round accent badge an icon sits on.
export function accentDisc(size: number): CSSProperties {
  return {
    width: size,
    height: size,
    borderRadius: "50%",
    background: "var(--accent-soft)",
    color: "var(--accent)",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
  };
}
