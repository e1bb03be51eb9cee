// The page's own window, through the shell. Outside the shell these do nothing.
import { isDesktop } from "../../design-system/services/desktop.ts";

type WindowAction = "hide" | "minimize" | "toggleMaximize";

export function runWindowAction(action: WindowAction): void {
  if (!isDesktop) return;
  // A refused or failed operation has no visible effect.
  import("../../lib/shell/window.ts")
    .then(({ getCurrentWindow }) => getCurrentWindow()[action]())
    .catch(() => {});
}

// Marks the element whose own free area moves the window (its children keep their presses).
export const DRAG_REGION = { "data-velto-drag-region": "" } as const;
