// The pages' one way to the core: whether they run inside the desktop shell, and its commands,
// events, window operations and updater. The shell's page-side modules (lib/shell) are loaded on
// first use and only inside the shell; outside it nothing here loads them.
import type { ShellEvent } from "../../lib/shell/core.ts";
import type { DownloadEvent } from "../../lib/shell/updater.ts";

export type { DownloadEvent };
export type Unsubscribe = () => void;

// The shell injects its bridge before any script runs.
export const isDesktop: boolean = typeof window !== "undefined" && (window as { __VELTO__?: unknown }).__VELTO__ !== undefined;

const outside = () => Promise.reject(new Error("not inside the desktop shell"));

// Invokes one of the program's commands; rejects with its error text, and outside the shell.
export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!isDesktop) return outside();
  const { invoke } = await import("../../lib/shell/core.ts");
  return invoke<T>(cmd, args);
}

// Calls handler with each payload of event; resolves with a function that ends the subscription.
// Outside the shell no event ever comes.
export async function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  if (!isDesktop) return () => {};
  const { listen } = await import("../../lib/shell/event.ts");
  let active = true;
  const stop = await listen<T>(event, (e: ShellEvent<T>) => {
    if (active) handler(e.payload);
  });
  return () => {
    if (!active) return;
    active = false;
    stop().catch(() => {});
  };
}

// Calls handler as the program quits, and the program waits a short while for the promise it
// returns; resolves with a function that ends this. Outside the shell the program never quits.
export async function whenQuitting(handler: () => Promise<unknown> | void): Promise<Unsubscribe> {
  if (!isDesktop) return () => {};
  const { onBeforeQuit } = await import("../../lib/shell/core.ts");
  return onBeforeQuit(handler);
}

export type WindowAction = "hide" | "minimize" | "toggleMaximize";

// An operation on the page's own window. Outside the shell, and when it is refused or fails,
// nothing visible happens.
export function runWindowAction(action: WindowAction): void {
  if (!isDesktop) return;
  import("../../lib/shell/window.ts").then(({ getCurrentWindow }) => getCurrentWindow()[action]()).catch(() => {});
}

// Marks the element whose own free area moves the window (its children keep their presses).
export const DRAG_REGION = { "data-velto-drag-region": "" } as const;

export interface FoundUpdate {
  version: string;
  // False when the program cannot replace itself here; a package manager or administrator installs it.
  installable: boolean;
  // True while the program is installing it (a card that comes back follows that install).
  installing: boolean;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
}

// The program's version, the updater and the restart fail outside the shell.
export async function appVersion(): Promise<string> {
  if (!isDesktop) return outside();
  const { getVersion } = await import("../../lib/shell/app.ts");
  return getVersion();
}

export async function checkForUpdate(): Promise<FoundUpdate | null> {
  if (!isDesktop) return outside();
  const { check } = await import("../../lib/shell/updater.ts");
  return check();
}

export async function relaunchApp(): Promise<void> {
  if (!isDesktop) return outside();
  const { relaunch } = await import("../../lib/shell/process.ts");
  await relaunch();
}
