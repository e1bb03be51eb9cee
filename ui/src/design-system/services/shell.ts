// Commands and events of the core. The shell's page-side modules are loaded on first use and
// only inside the shell; outside it nothing here is ever loaded.
import type { ShellEvent } from "../../lib/shell/core.ts";

export type Unsubscribe = () => void;

let core: Promise<typeof import("../../lib/shell/core.ts")> | null = null;
let events: Promise<typeof import("../../lib/shell/event.ts")> | null = null;

function loadCore() {
  core ??= import("../../lib/shell/core.ts");
  return core;
}

function loadEvents() {
  events ??= import("../../lib/shell/event.ts");
  return events;
}

// Invokes one of the program's commands; rejects with its error text.
export async function invokeCommand<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const { invoke } = await loadCore();
  return invoke<T>(cmd, args);
}

// Calls handler with each payload of event; resolves with a function that ends the subscription.
export async function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  const { listen } = await loadEvents();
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
