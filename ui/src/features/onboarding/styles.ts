import type { CSSProperties } from "react";

export const HEADING: CSSProperties = { fontSize: 27, fontWeight: 600, color: "var(--ink)", letterSpacing: "-0.02em", margin: 0 };

export const LEAD: CSSProperties = { fontSize: 14, color: "var(--ink-faint)" };

export const CARD: CSSProperties = {
  background: "var(--surface)",
  border: "0.5px solid var(--line)",
  borderRadius: "var(--radius)",
  padding: 16,
};
