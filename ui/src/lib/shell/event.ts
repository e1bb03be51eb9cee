// Events between the shell and the pages.
import { listenRaw, unlistenRaw, shellCall, type ShellEvent } from "./core.ts";

export type { ShellEvent };
export type Unlisten = () => Promise<void>;

// Calls handler({event, id, payload}) for every delivery of event; resolves with a function
// that ends the subscription.
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  const id = await listenRaw(event, handler as (e: ShellEvent) => void);
  return () => unlistenRaw(event, id);
}

// Like listen, but ends the subscription after the first delivery.
export async function once<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<Unlisten> {
  let stop: Unlisten | null = null;
  let fired = false;
  stop = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    if (stop) void stop();
    handler(e);
  });
  if (fired) void stop();
  return stop;
}

// Sends an event to every window.
export function emit(event: string, payload: unknown = null): Promise<unknown> {
  return shellCall("event.emit", { event, payload });
}

// Sends an event to the window with this label.
export function emitTo(label: string, event: string, payload: unknown = null): Promise<unknown> {
  return shellCall("event.emit_to", { label, event, payload });
}
