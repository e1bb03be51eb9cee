// Stands in for the shell's page bridge and answers the pages' calls as the core does.
// The test reads window.__fake.calls and drives events with window.__fake.emit.
(() => {
  const setup = window.__FAKE_SETUP__ || {};
  const state = {
    label: setup.label || "main",
    config: setup.config,
    history: setup.history || [],
    failSave: !!setup.failSave,
    failCopy: !!setup.failCopy,
    devices: setup.devices || [],
    models: setup.models || {},
    health: setup.health ?? "ok",
    update: setup.update ?? null,
    // Why the hotkey is not registered; null while it is.
    hotkeyFailure: setup.hotkeyFailure ?? null,
    // Commands whose calls wait until the test settles them, oldest first.
    hold: new Set(setup.hold || []),
    held: {},
    calls: [],
    clipboard: null,
  };
  const listeners = new Map();
  let nextId = 1;
  const copy = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

  function emit(event, payload) {
    for (const [id, fn] of [...(listeners.get(event) || new Map())]) fn({ event, id, payload: copy(payload) });
  }

  const commands = {
    get_config: () => copy(state.config),
    set_config: ({ config }) => {
      if (state.failSave) throw "write settings: Permission denied";
      state.config = copy(config);
      emit("config:changed", config);
      return null;
    },
    get_history: () => copy(state.history),
    copy_text: ({ text }) => {
      if (state.failCopy) throw "clipboard: busy";
      state.clipboard = text;
      return null;
    },
    restart_app: () => new Promise(() => {}),
    microphone_trusted: () => true,
    accessibility_trusted: () => true,
    request_accessibility: () => true,
    input_monitoring_trusted: () => true,
    request_input_monitoring: () => null,
    fn_listener_active: () => true,
    hotkey_status: () => state.hotkeyFailure,
    request_microphone: () => null,
    list_input_devices: () => copy(state.devices),
    model_downloaded: ({ model }) => state.models[model] === true,
    download_model: () => null,
    health_check_remote: () => {
      if (state.health !== "ok") throw state.health;
      return "ok";
    },
    "shell:updater.check": () => copy(state.update),
    "shell:updater.download_and_install": () => null,
    "shell:process.restart": () => new Promise(() => {}),
    "shell:event.listen": ({ event }) => {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      return { id, event };
    },
    "shell:event.unlisten": ({ event, id }) => {
      listeners.get(event)?.delete(id);
      return null;
    },
    "shell:window.hide": () => null,
    "shell:window.minimize": () => null,
    "shell:window.toggle_maximize": () => null,
    "shell:app.version": () => setup.version,
  };

  function invoke(cmd, args) {
    state.calls.push({ cmd, args: copy(args) });
    return new Promise((resolve, reject) => {
      // Replies come later, as they do over the real bridge (and without timers, which a
      // test may have frozen).
      queueMicrotask(async () => {
        if (state.hold.has(cmd)) {
          (state.held[cmd] ||= []).push({ args, resolve, reject });
          return;
        }
        const run = commands[cmd];
        if (!run) return reject(`command ${cmd} not found`);
        try {
          resolve(await run(args || {}));
        } catch (e) {
          reject(e);
        }
      });
    });
  }

  async function listen(event, fn) {
    const { id } = await invoke("shell:event.listen", { event });
    listeners.get(event).set(id, fn);
    return id;
  }

  async function unlisten(event, id) {
    await invoke("shell:event.unlisten", { event, id });
  }

  // As the shell does when the program quits: runs the page's handlers and waits for them.
  const quitHandlers = new Set();
  function beforeQuit(fn) {
    quitHandlers.add(fn);
    return () => quitHandlers.delete(fn);
  }

  window.__fake = {
    state,
    quit: async () => {
      await Promise.allSettled([...quitHandlers].map(async (fn) => fn()));
    },
    emit,
    get calls() {
      return state.calls;
    },
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    waiting: (cmd) => (state.held[cmd] || []).length,
    // Answers the oldest held call of cmd: with value, or with the error text when error is given.
    settle(cmd, { value = null, error } = {}) {
      const call = (state.held[cmd] || []).shift();
      if (!call) throw new Error(`no held call of ${cmd}`);
      if (error !== undefined) call.reject(error);
      else call.resolve(copy(value));
    },
  };
  Object.defineProperty(window, "__VELTO__", {
    value: Object.freeze({ label: state.label, invoke, listen, unlisten, beforeQuit }),
    configurable: false,
  });
})();
