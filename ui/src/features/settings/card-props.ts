import type { Config } from "../../design-system/types.ts";

// What every card of the view gets: the held record and the view's saving rule (settled once
// the core has answered).
export interface CardProps {
  held: Config;
  save: (change: Partial<Config>) => Promise<void>;
}

export const smallLabel = { fontSize: 12, color: "var(--ink-faint)", marginBottom: 8 } as const;
