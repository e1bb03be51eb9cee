// Injected at document start into the top frame of every page served from our own scheme.
// It defines the one global by which a page knows it runs inside the shell, and carries calls
// to the native side through the view's message handler. The native side answers through
// __VELTO_RECEIVE__, which only it calls (with one JSON text as the argument of a function call).
(() => {
  "use strict";
  const TOKEN = __TOKEN__;
  const LABEL = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velto;
  if (!handler || window.__VELTO__) return;
  const MAX_LENGTH = __MAX_LENGTH__;
  const TOO_LONG = __TOO_LONG__;
  const post = handler.postMessage.bind(handler);
  // The shell drops a longer text unread; refusing it here gives the caller its answer.
  const send = (msg) => {
    const text = JSON.stringify(Object.assign({ t: TOKEN }, msg));
    if (text.length > MAX_LENGTH) throw TOO_LONG;
    post(text);
  };

  let nextId = 1;
  const pending = new Map();  // call id -> {resolve, reject}
  const listeners = new Map();  // event name -> Map(listener id -> handler)
  // An event that comes while the first listen of its name is still on its way waits for that
  // listener: the shell keeps a page's events until it listens, and a page subscribing to
  // several at its start would otherwise lose those that come before their own answer.
  const subscribing = new Map();  // event name -> {calls, held}
  const MAX_HELD = 1024;

  function invoke(cmd, args) {
    if (typeof cmd !== "string" || cmd.length === 0) return Promise.reject("command name must be a text");
    if (args === undefined || args === null) args = {};
    if (typeof args !== "object" || Array.isArray(args)) return Promise.reject("command arguments must be an object");
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        send({ k: "call", id, cmd, args });
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  async function listen(event, fn) {
    if (typeof fn !== "function") throw "listener must be a function";
    const wait = subscribing.get(event) || { calls: 0, held: [] };
    subscribing.set(event, wait);
    wait.calls++;
    let id;
    try {
      id = await invoke("shell:event.listen", { event });
    } finally {
      if (--wait.calls === 0 && subscribing.get(event) === wait) subscribing.delete(event);
    }
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, fn);
    for (const msg of wait.held.splice(0)) dispatch(msg);
    return id;
  }

  async function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    await invoke("shell:event.unlisten", { event, id });
  }

  function receive(text) {
    let msg;
    try { msg = JSON.parse(text); } catch (e) { return; }
    if (msg.k === "reply") {
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) p.resolve(msg.v); else p.reject(msg.v);
    } else if (msg.k === "event") {
      const set = listeners.get(msg.event);
      if (!set || set.size === 0) {
        const wait = subscribing.get(msg.event);
        if (wait && wait.held.length < MAX_HELD) wait.held.push(msg);
        return;
      }
      dispatch(msg);
    }
  }

  function dispatch(msg) {
    const set = listeners.get(msg.event);
    if (set) {
      for (const [id, fn] of [...set]) {
        try {
          fn({ event: msg.event, id, payload: msg.payload });
        } catch (e) {
          diag("error", "listener of " + msg.event + " failed: " + describe(e));
        }
      }
    }
  }

  function describe(e) {
    if (e && e.stack) return String(e.stack);
    return String(e);
  }

  // At most n UTF-16 units of s, never half of a surrogate pair.
  function cut(s, n) {
    if (s.length <= n) return s;
    const last = s.charCodeAt(n - 1);
    return s.slice(0, last >= 0xd800 && last <= 0xdbff ? n - 1 : n);
  }

  function diag(level, text) {
    try { send({ k: "diag", level, msg: cut(String(text), 4000) }); } catch (e) { /* nothing left to tell */ }
  }

  // What a page wants done before the program quits (saving what its user typed); the shell
  // calls __VELTO_QUITTING__ then and waits, for a bounded time, for what it returns.
  const quitHandlers = new Set();
  function beforeQuit(fn) {
    if (typeof fn !== "function") throw "handler must be a function";
    quitHandlers.add(fn);
    return () => { quitHandlers.delete(fn); };
  }
  async function quitting() {
    await Promise.allSettled([...quitHandlers].map(async (fn) => fn()));
    return null;
  }

  Object.defineProperty(window, "__VELTO_QUITTING__", { value: quitting, writable: false, configurable: false });
  Object.defineProperty(window, "__VELTO_RECEIVE__", { value: receive, writable: false, configurable: false });
  Object.defineProperty(window, "__VELTO__", {
    value: Object.freeze({ label: LABEL, invoke, listen, unlisten, beforeQuit }),
    writable: false,
    configurable: false,
  });

  // Console output does not reach the program's streams; errors and warnings are worth keeping.
  for (const level of ["error", "warn"]) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      diag(level, args.map((a) => (typeof a === "string" ? a : describe(a))).join(" "));
      original(...args);
    };
  }
  window.addEventListener("error", (e) => diag("error", (e.message || "error") + " at " + e.filename + ":" + e.lineno));
  window.addEventListener("unhandledrejection", (e) => diag("error", "unhandled rejection: " + describe(e.reason)));

  // Links that ask for a new window, or are clicked with Ctrl or Shift, go to the desktop's handler.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((el) => el instanceof HTMLAnchorElement);
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    invoke("shell:opener.open_url", { url: url.href }).catch((err) => diag("warn", "open " + url.href + ": " + err));
  });

  // A press directly on an element marked data-velto-drag-region moves the window; a double
  // press toggles maximize. Presses on its children are theirs.
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-velto-drag-region")) return;
    e.preventDefault();
    const op = e.detail === 2 ? "shell:window.internal_toggle_maximize" : "shell:window.start_dragging";
    invoke(op, {}).catch((err) => diag("warn", op + ": " + err));
  });
})();
