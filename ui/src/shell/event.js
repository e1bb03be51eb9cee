// Events between the shell and the pages.
import { listenRaw, unlistenRaw, shellCall } from "./core.js";

// Calls handler({event, id, payload}) for every delivery of event; resolves with a function
// that ends the subscription.
export async function listen(event, handler) {
  const id = await listenRaw(event, handler);
  return () => unlistenRaw(event, id);
}

// Like listen, but ends the subscription after the first delivery.
export async function once(event, handler) {
  let stop = null;
  let fired = false;
  stop = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    if (stop) stop();
    handler(e);
  });
  if (fired) stop();
  return stop;
}

// Sends an event to every window.
export function emit(event, payload = null) {
  return shellCall("event.emit", { event, payload });
}

// Sends an event to the window with this label.
export function emitTo(label, event, payload = null) {
  return shellCall("event.emit_to", { label, event, payload });
}
