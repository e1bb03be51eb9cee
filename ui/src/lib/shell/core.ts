// Calls into the desktop shell. Load this module only inside the shell (see isDesktop).

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

interface Bridge {
  label: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  beforeQuit(handler: () => unknown): () => void;
}

declare global {
  interface Window {
    __VELTO__?: Bridge;
  }
}

const found = window.__VELTO__;
if (!found) throw new Error("the shell's page bridge is missing");
const bridge: Bridge = found;

// The label of the window this page runs in ("main" or "overlay").
export const windowLabel = bridge.label;

// Invokes one of the program's commands; resolves with its reply, rejects with its error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge.invoke(cmd, args) as Promise<T>;
}

// Invokes one of the shell's own operations ("window.hide", "app.version" ...).
export function shellCall<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge.invoke("shell:" + op, args) as Promise<T>;
}

export function listenRaw(event: string, handler: (e: ShellEvent) => void): Promise<number> {
  return bridge.listen(event, handler);
}

export function unlistenRaw(event: string, id: number): Promise<void> {
  return bridge.unlisten(event, id);
}

// Calls handler as the program quits; the shell waits a short while for the promise it returns.
export function onBeforeQuit(handler: () => unknown): () => void {
  return bridge.beforeQuit(handler);
}
