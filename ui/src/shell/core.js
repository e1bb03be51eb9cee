// Calls into the desktop shell. Load this module only inside the shell (see isDesktop).
const bridge = window.__VELTO__;

if (!bridge) throw new Error("the shell's page bridge is missing");

// The label of the window this page runs in ("main" or "overlay").
export const windowLabel = bridge.label;

// Invokes one of the program's commands; resolves with its reply, rejects with its error text.
export function invoke(cmd, args = {}) {
  return bridge.invoke(cmd, args);
}

// Invokes one of the shell's own operations ("window.hide", "app.version" ...).
export function shellCall(op, args = {}) {
  return bridge.invoke("shell:" + op, args);
}

export function listenRaw(event, handler) {
  return bridge.listen(event, handler);
}

export function unlistenRaw(event, id) {
  return bridge.unlisten(event, id);
}
