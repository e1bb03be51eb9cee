// The settings view in Chromium, with a bridge that answers as the core.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { config } from "./fixtures.mjs";
import { openPage, shot, useBrowser, VERSION } from "./harness.mjs";

const env = useBrowser();

const onboarded = (over = {}) => config({ userName: "Mary", onboarded: true, ...over });
const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);
const count = async (page, cmd) => (await calls(page, cmd)).length;
const waitCount = (page, cmd, n) =>
  page.waitForFunction(([c, k]) => window.__fake.calls.filter((x) => x.cmd === c).length === k, [cmd, n]);
const waitHeld = (page, cmd, n = 1) => page.waitForFunction(([c, k]) => window.__fake.waiting(c) === k, [cmd, n]);
const settle = (page, cmd, answer) => page.evaluate(([c, a]) => window.__fake.settle(c, a), [cmd, answer]);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
// A picture of one part of the page, scrolled into view first.
async function cardShot(page, locator, name) {
  await locator.scrollIntoViewIfNeeded();
  await shot(page, name, { clip: await locator.boundingBox() });
}
const card = (page, title) => page.locator(`[data-card="${title}"]`);

async function openSettings(bridge, options = {}) {
  const opened = await openPage(env.browser.context, { bridge, ...options });
  const { page } = opened;
  await page.goto(`${env.server.base}/index.html`);
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("heading", { name: "Voice & model" }).waitFor();
  return opened;
}

// Runs a change and checks that it sent exactly one set_config carrying the expected record.
async function savesOnce(page, expected, change) {
  const before = await count(page, "set_config");
  await change();
  await waitCount(page, "set_config", before + 1);
  const sent = await calls(page, "set_config");
  assert.deepEqual(sent.at(-1).args.config, expected);
}

describe("the shortcut field", () => {
  it("draws the modifier symbols at the caps' size", async () => {
    const { page } = await openSettings({ config: onboarded({ hotkey: "Control+Alt+Shift+Super+K" }) });
    const field = page.locator("[data-shortcut-field]");
    assert.deepEqual(await field.locator("[data-cap]").allTextContents(), ["⌃", "⌥", "⇧", "⌘", "K"]);
    await page.evaluate(() => document.fonts.ready);
    const caps = await field.locator("[data-cap]").evaluateAll((els) =>
      els.map((e) => {
        const glyph = e.querySelector("svg")?.getBoundingClientRect();
        return { height: e.getBoundingClientRect().height, glyph: glyph ? glyph.height : null };
      }),
    );
    // One height for every cap; each symbol a little taller than the 12-pixel text's em.
    for (const c of caps) assert.equal(c.height, caps[4].height, JSON.stringify(caps));
    for (const c of caps.slice(0, 4)) assert.ok(c.glyph >= 12 && c.glyph <= 15, JSON.stringify(caps));
    await cardShot(page, field, "settings-shortcut-modifiers");
    await page.close();
  });

  it("shows a hand-edited hotkey as glyphs and records shortcuts with their modifiers in order", async () => {
    const { page, problems } = await openSettings({ config: onboarded({ hotkey: "ctrl+shift+D" }) });
    const field = page.locator("[data-shortcut-field]");
    const caps = () => field.locator("[data-cap]").allTextContents();
    assert.deepEqual(await caps(), ["⌃", "⇧", "D"]);
    await field.getByText("Click to rebind").waitFor();
    await shot(page, "settings-light");

    // While recording, no other part of the page hears a key.
    await page.evaluate(() => {
      window.__heard = [];
      document.addEventListener("keydown", (e) => window.__heard.push(e.code));
    });
    const capturing = page.getByText("Press a shortcut… (Esc to cancel)");
    await field.click();
    await capturing.waitFor();
    await cardShot(page, field, "settings-shortcut-capturing");
    await page.keyboard.press("KeyK");
    await page.keyboard.down("Control");
    await page.keyboard.press("Numpad1");
    await page.keyboard.press("Backquote");
    await page.keyboard.up("Control");
    assert.equal(await capturing.count(), 1);
    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    await page.keyboard.press("Escape");
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    await capturing.waitFor({ state: "detached" });
    assert.deepEqual(await caps(), ["⌃", "⇧", "D"]);
    assert.equal(await count(page, "set_config"), 0);
    assert.deepEqual(await page.evaluate(() => window.__heard), []);

    // A second click cancels too.
    await field.click();
    await capturing.waitFor();
    await field.click();
    await capturing.waitFor({ state: "detached" });

    let expected = onboarded({ hotkey: "Control+Shift+Left" });
    await field.click();
    await savesOnce(page, expected, async () => {
      await page.keyboard.down("Shift");
      await page.keyboard.down("Control");
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.up("Control");
      await page.keyboard.up("Shift");
    });
    assert.deepEqual(await caps(), ["⌃", "⇧", "Left"]);

    expected = { ...expected, hotkey: "Alt+Super+F12" };
    await field.click();
    await savesOnce(page, expected, async () => {
      await page.keyboard.down("Meta");
      await page.keyboard.down("Alt");
      await page.keyboard.press("F12");
      await page.keyboard.up("Alt");
      await page.keyboard.up("Meta");
    });
    assert.deepEqual(await caps(), ["⌥", "⌘", "F12"]);

    // Alt alone waits; Alt with the space bar records, and the released space does not
    // press the focused field again.
    expected = { ...expected, hotkey: "Alt+Space" };
    await field.click();
    await page.keyboard.down("Alt");
    assert.equal(await capturing.count(), 1);
    await savesOnce(page, expected, async () => {
      await page.keyboard.press("Space");
      await page.keyboard.up("Alt");
    });
    await page.keyboard.press("Shift");
    assert.equal(await capturing.count(), 0);
    assert.deepEqual(await caps(), ["⌥", "Space"]);
    assert.deepEqual(await page.evaluate(() => window.__heard), ["ShiftLeft"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("records the Super key as WebKitGTK reports it: its own key events, no metaKey on the others", async () => {
    const { page, problems } = await openSettings({ config: onboarded() });
    const field = page.locator("[data-shortcut-field]");
    // Key events as WebKitGTK sends them on X11, dispatched where the field listens.
    const keys = (events) =>
      page.evaluate((list) => {
        for (const [type, key, code, mods] of list)
          document.body.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true, ...mods }));
      }, events);
    const superDown = ["keydown", "Super", "OSLeft", {}];
    const superUp = ["keyup", "Super", "OSLeft", {}];
    const alt = { altKey: true };
    const cases = [
      {
        hotkey: "Alt+Super+F12",
        events: [superDown, ["keydown", "Alt", "AltLeft", alt], ["keydown", "F12", "F12", alt]],
        after: [["keyup", "Alt", "AltLeft", {}], superUp],
      },
      { hotkey: "Super+K", events: [["keydown", "Super", "OSRight", {}], ["keydown", "k", "KeyK", {}]], after: [["keyup", "Super", "OSRight", {}]] },
      // Let go of Super, and it is no longer part of the next shortcut.
      { hotkey: "Control+K", events: [superDown, superUp, ["keydown", "k", "KeyK", { ctrlKey: true }]], after: [] },
    ];
    let expected = onboarded();
    for (const c of cases) {
      expected = { ...expected, hotkey: c.hotkey };
      await field.click();
      await page.getByText("Press a shortcut… (Esc to cancel)").waitFor();
      await savesOnce(page, expected, () => keys(c.events));
      await keys(c.after);
    }
    assert.deepEqual(await field.locator("[data-cap]").allTextContents(), ["⌃", "K"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("shows why the hotkey does not work until a save registers it", async () => {
    const line =
      "[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess (attempt to access private resource denied)";
    // The same plain words as the home view's; the diagnostic line itself stays on stderr.
    const words = "⌥ Space is taken by another program — often the desktop’s own window menu — so it can’t start a dictation. Choose another shortcut.";
    const { page, problems } = await openSettings({ config: onboarded(), hotkeyFailure: line });
    const failure = card(page, "Activation").locator("[data-hotkey-failure]");
    await failure.waitFor();
    assert.equal(await failure.textContent(), words);
    assert.equal(await failure.getAttribute("role"), "alert");
    await cardShot(page, card(page, "Activation"), "settings-hotkey-failure");

    // A save while another program still holds the combination: the failure stays.
    await savesOnce(page, onboarded({ triggerMode: "Toggle" }), () => page.getByRole("button", { name: "Toggle" }).click());
    await page.waitForFunction(() => window.__fake.calls.filter((x) => x.cmd === "hotkey_status").length >= 2);
    assert.equal(await failure.textContent(), words);

    // The other program lets go and the hotkey is recorded again: that save registers it.
    await page.evaluate(() => {
      window.__fake.state.hotkeyFailure = null;
    });
    await page.locator("[data-shortcut-field]").click();
    await savesOnce(page, onboarded({ triggerMode: "Toggle", hotkey: "Control+Shift+K" }), () =>
      page.keyboard.press("Control+Shift+KeyK"),
    );
    await failure.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the settings cards", () => {
  it("saves every card's setting as one whole record, and the dictionary only on blur", async () => {
    const start = onboarded({ micDevice: "Old Mic", customDict: "ฟินิช => finish" });
    const { page, problems } = await openSettings({
      config: start,
      devices: ["Built-in Audio", "USB Mic"],
      models: { tiny: true, base: true, small: true, medium: false, "large-v3": false },
    });
    const mic = page.getByRole("combobox", { name: "Microphone" });
    await page.waitForFunction(() => document.querySelectorAll("select option").length === 4);
    assert.deepEqual(await mic.locator("option").allTextContents(), ["Default microphone", "Old Mic", "Built-in Audio", "USB Mic"]);
    assert.equal(await mic.inputValue(), "Old Mic");
    assert.equal(await page.locator("[data-endpoint-host]").textContent(), "api.velto.app");
    await page.locator('[data-model="medium"] [data-status]').getByText("download").waitFor();

    let expected = start;
    const step = async (change, action) => {
      expected = { ...expected, ...change };
      await savesOnce(page, expected, action);
    };
    await step({ micDevice: "USB Mic" }, () => mic.selectOption("USB Mic"));
    const activation = card(page, "Activation");
    await step({ triggerMode: "Toggle" }, () => activation.getByRole("button", { name: "Toggle" }).click());
    await step({}, () => activation.getByRole("button", { name: "Toggle" }).click());
    assert.equal(await activation.getByRole("button", { name: "Toggle" }).getAttribute("aria-pressed"), "true");
    await step({ typeInstead: true }, () => page.getByRole("switch", { name: "Type instead of paste" }).click());
    await step({ autoDetectLanguage: true }, () => page.getByRole("switch", { name: "Auto-detect" }).click());
    await step({ language: "Deutsch" }, () => page.getByRole("button", { name: "Deutsch" }).click());
    assert.equal(await page.getByRole("button", { name: "Deutsch" }).getAttribute("aria-pressed"), "true");
    await step({ compute: "CPU" }, () => page.getByRole("button", { name: "CPU" }).click());
    // A model already on disk is chosen without a download.
    await step({ model: "small" }, () => page.locator('[data-model="small"]').click());
    assert.equal(await page.locator('[data-model="small"]').getAttribute("aria-pressed"), "true");
    await step({ theme: { ...expected.theme, dark: true } }, () => page.getByRole("button", { name: "Dark" }).click());
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");

    const dict = page.getByRole("textbox", { name: "Dictionary" });
    assert.equal(await dict.inputValue(), "ฟินิช => finish");
    await step({}, async () => {
      await dict.click();
      await page.getByRole("heading", { name: "Voice & model" }).click();
    });
    await dict.click();
    const before = await count(page, "set_config");
    await page.keyboard.press("End");
    await page.keyboard.type("\nเวลโต => Velto");
    assert.equal(await count(page, "set_config"), before);
    await step({ customDict: "ฟินิช => finish\nเวลโต => Velto" }, () => page.getByRole("heading", { name: "Voice & model" }).click());
    // Text typed and never left is saved as a blur would save it when the program quits, and
    // only once; a quit with nothing typed since sends nothing.
    await dict.click();
    await page.keyboard.press("End");
    await page.keyboard.type("\nteh => the");
    await step({ customDict: "ฟินิช => finish\nเวลโต => Velto\nteh => the" }, () => page.evaluate(() => window.__fake.quit()));
    const afterQuit = await count(page, "set_config");
    await page.evaluate(() => window.__fake.quit());
    assert.equal(await count(page, "set_config"), afterQuit);
    assert.deepEqual(await page.evaluate(() => window.__fake.state.config), expected);
    assert.equal(await count(page, "download_model"), 0);
    await page.mouse.move(0, 0);
    await shot(page, "settings-dark");
    await page.locator('[data-view="settings"]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await shot(page, "settings-dark-end");
    assert.equal(await page.locator('[data-view="settings"]').evaluate((el) => el.scrollWidth <= el.clientWidth), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("keeps a change on screen when the core cannot save it", async () => {
    const { page } = await openSettings({ config: onboarded(), failSave: true });
    const toggle = card(page, "Activation").getByRole("button", { name: "Toggle" });
    await toggle.click();
    await waitCount(page, "set_config", 1);
    assert.equal(await toggle.getAttribute("aria-pressed"), "true");
    await page.getByRole("switch", { name: "Auto-detect" }).click();
    await waitCount(page, "set_config", 2);
    const sent = await calls(page, "set_config");
    assert.deepEqual(sent[1].args.config, onboarded({ triggerMode: "Toggle", autoDetectLanguage: true }));
    assert.equal(await page.getByRole("switch", { name: "Auto-detect" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.getByText("Permission denied").count(), 0);
    await page.close();
  });

  it("tests the connection and shows the service's error cut to 120 characters", async () => {
    const { page, problems } = await openSettings({
      config: onboarded({ transcribe: { enabled: true, endpoint: "https://api.velto.app", model: "thonburian", apiKey: "k-1" } }),
      hold: ["health_check_remote"],
    });
    const server = card(page, "Velto server");
    const test = server.getByRole("button", { name: "Test connection" });
    await test.click();
    const checking = server.getByRole("button", { name: "Checking…" });
    await checking.waitFor();
    assert.equal(await checking.isDisabled(), true);
    await waitHeld(page, "health_check_remote");
    assert.deepEqual((await calls(page, "health_check_remote"))[0].args, { endpoint: "https://api.velto.app", apiKey: "k-1" });
    await settle(page, "health_check_remote", { value: "ok" });
    await server.getByText("Connected", { exact: true }).waitFor();
    await cardShot(page, server, "settings-server-connected");

    const chip = server.locator('[data-health="error"]');
    const long = "client: " + "x".repeat(113); // 121 characters
    const whole = "status: " + "y".repeat(112); // 120 characters
    for (const [error, shown] of [
      [long, long.slice(0, 117) + "…"],
      [whole, whole],
      ["", ""],
    ]) {
      await test.click();
      await waitHeld(page, "health_check_remote");
      assert.equal(await chip.count(), 0);
      await settle(page, "health_check_remote", { error });
      await chip.waitFor();
      assert.equal(await chip.textContent(), shown ? `Unreachable — ${shown}` : "Unreachable");
      assert.equal(await chip.getAttribute("title"), shown || null);
      if (error === long) {
        assert.ok((await chip.boundingBox()).width <= 200);
        await cardShot(page, server, "settings-server-unreachable");
      }
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the model card", () => {
  it("shows each model's whole speed beside its status in a window of default size", async () => {
    const absent = { tiny: false, base: false, small: false, medium: false, "large-v3": false };
    const { page } = await openSettings({ config: onboarded({ model: "large-v3" }), models: absent });
    await page.locator('[data-model="tiny"] [data-status]').getByText("download").waitFor();
    await page.evaluate(() => document.fonts.ready);
    const speeds = await page.locator("[data-model] [data-speed]").evaluateAll((els) =>
      els.map((e) => ({ text: e.textContent, whole: e.scrollWidth <= e.clientWidth })),
    );
    assert.deepEqual(speeds, ["32×", "16×", "6×", "2×", "1×"].map((s) => ({ text: `${s} realtime`, whole: true })));
    // The name and size columns still line up from row to row.
    const lefts = await page.locator("[data-model]").evaluateAll((rows) =>
      rows.map((r) => [...r.children].slice(1, 4).map((c) => Math.round(c.getBoundingClientRect().left))),
    );
    for (const l of lefts) assert.deepEqual(l, lefts[0]);
    await cardShot(page, card(page, "Transcription model"), "settings-models");
    await page.close();
  });

  it("downloads a missing model once, showing 0%, the events' percentages, then nothing", async () => {
    const { page, problems } = await openSettings({
      config: onboarded({ model: "thonburian" }),
      models: { tiny: true, base: false, small: false, medium: false, "large-v3": false },
      hold: ["download_model"],
    });
    const row = (id) => page.locator(`[data-model="${id}"]`);
    const status = (id) => row(id).locator("[data-status]");
    await status("base").getByText("download").waitFor();
    assert.equal(await status("tiny").count(), 0);
    assert.equal(await page.locator('[data-model][aria-pressed="true"]').count(), 0);
    await page.waitForFunction(() => window.__fake.listening("model:progress"));

    await row("base").click();
    await status("base").getByText("0%").waitFor();
    assert.equal(await row("base").getAttribute("aria-pressed"), "true");
    await waitHeld(page, "download_model");
    assert.deepEqual((await calls(page, "download_model"))[0].args, { model: "base" });
    for (const [received, total, shown] of [
      [0, 0, "0%"],
      [50, 200, "25%"],
      [1, 8, "13%"],
      [199, 200, "100%"],
    ]) {
      await emit(page, "model:progress", { model: "base", received, total });
      await status("base").getByText(shown, { exact: true }).waitFor();
    }
    await cardShot(page, card(page, "Transcription model"), "settings-model-downloading");
    // Selected again, but no second download.
    const saves = await count(page, "set_config");
    await row("base").click();
    await waitCount(page, "set_config", saves + 1);
    assert.equal(await count(page, "download_model"), 1);
    await settle(page, "download_model");
    await status("base").waitFor({ state: "detached" });

    // No size from the server: 0% to the end; a failure shows "download" again.
    await row("medium").click();
    await status("medium").getByText("0%").waitFor();
    await emit(page, "model:progress", { model: "medium", received: 123456, total: 0 });
    await waitHeld(page, "download_model");
    assert.equal(await status("medium").textContent(), "0%");
    await settle(page, "download_model", { error: "status: 404 Not Found" });
    await status("medium").getByText("download").waitFor();

    // Every byte came, then the core refused the file: "download" again, and a click starts one.
    await row("medium").click();
    await status("medium").getByText("0%").waitFor();
    await waitHeld(page, "download_model");
    await emit(page, "model:progress", { model: "medium", received: 1000, total: 1000 });
    await status("medium").getByText("100%").waitFor();
    await settle(page, "download_model", { error: "verify: the file received is not the published ggml-medium.bin" });
    await status("medium").getByText("download").waitFor();
    await row("medium").click();
    await status("medium").getByText("0%").waitFor();
    await waitHeld(page, "download_model");
    await settle(page, "download_model", { error: "status: 404 Not Found" });
    await status("medium").getByText("download").waitFor();

    // Downloads still running when the view closes are not started again when it reopens,
    // and their percentages go when they end.
    await row("large-v3").click();
    await waitHeld(page, "download_model");
    await row("small").click();
    await waitHeld(page, "download_model", 2);
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByRole("button", { name: "Settings" }).click();
    await status("large-v3").getByText("download").waitFor();
    await page.waitForFunction(() => window.__fake.listening("model:progress"));
    await emit(page, "model:progress", { model: "small", received: 10, total: 10 });
    await status("small").getByText("100%").waitFor();
    await row("large-v3").click();
    await status("large-v3").getByText("0%").waitFor();
    await emit(page, "model:progress", { model: "large-v3", received: 3, total: 4 });
    await status("large-v3").getByText("75%").waitFor();
    assert.equal((await calls(page, "download_model")).filter((c) => c.args.model === "large-v3").length, 1);
    await settle(page, "download_model");
    await status("large-v3").waitFor({ state: "detached" });
    await settle(page, "download_model");
    await status("small").waitFor({ state: "detached" });
    assert.equal(await count(page, "download_model"), 6);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the update card", () => {
  const update = { version: "0.2.0", currentVersion: VERSION, date: null, body: "Fixes" };
  const progress = (page, payload) => emit(page, "updater:progress", payload);

  it("goes through its five statuses and restarts after the install", async () => {
    const { page, problems } = await openSettings({
      config: onboarded(),
      hold: ["shell:updater.check", "shell:updater.download_and_install"],
    });
    const updates = card(page, "Software update");
    const line = updates.locator("[data-update-status]");
    const button = (name) => updates.getByRole("button", { name });
    const buttons = () => updates.getByRole("button").allTextContents();
    await updates.getByText(`Velto v${VERSION}`).waitFor();
    assert.equal(await line.textContent(), "Checking for updates…");
    assert.deepEqual(await buttons(), ["Check again"]);
    await waitHeld(page, "shell:updater.check");
    await cardShot(page, updates, "update-checking");

    await settle(page, "shell:updater.check", { value: null });
    await updates.getByText("You're up to date").waitFor();
    assert.deepEqual(await buttons(), ["Check again"]);
    await cardShot(page, updates, "update-uptodate");

    await button("Check again").click();
    await updates.getByText("Checking for updates…").waitFor();
    await waitHeld(page, "shell:updater.check");
    await settle(page, "shell:updater.check", { error: "request: could not resolve host" });
    await updates.getByText("Couldn't check — try again").waitFor();
    assert.deepEqual(await buttons(), ["Check again"]);
    assert.equal(await page.getByText("could not resolve host").count(), 0);
    await cardShot(page, updates, "update-error");

    await button("Check again").click();
    await waitHeld(page, "shell:updater.check");
    await settle(page, "shell:updater.check", { value: update });
    await updates.getByText("Update available — v0.2.0").waitFor();
    assert.deepEqual(await buttons(), ["Install & restart"]);
    await cardShot(page, updates, "update-available");

    await page.waitForFunction(() => !window.__fake.listening("updater:progress"));
    await button("Install & restart").click();
    await updates.getByText("Installing… 0%").waitFor();
    assert.deepEqual(await buttons(), []);
    await waitHeld(page, "shell:updater.download_and_install");
    assert.deepEqual((await calls(page, "shell:updater.download_and_install"))[0].args, { version: "0.2.0" });
    assert.equal(await page.evaluate(() => window.__fake.listening("updater:progress")), true);
    await progress(page, { event: "Started", data: { contentLength: 1000 } });
    for (const shown of [25, 50, 75, 100]) {
      await progress(page, { event: "Progress", data: { chunkLength: 250 } });
      await updates.getByText(`Installing… ${shown}%`).waitFor();
    }
    await progress(page, { event: "Finished" });
    await cardShot(page, updates, "update-installing");
    assert.equal(await count(page, "shell:process.restart"), 0);
    await settle(page, "shell:updater.download_and_install");
    await waitCount(page, "shell:process.restart", 1);
    assert.equal(await line.textContent(), "Installing… 100%");
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("offers no install where the program cannot replace itself, and follows an install under way", async () => {
    const { page, problems } = await openSettings({
      config: onboarded(),
      hold: ["shell:updater.check", "shell:updater.download_and_install"],
    });
    const updates = card(page, "Software update");
    const line = updates.locator("[data-update-status]");
    const buttons = () => updates.getByRole("button").allTextContents();
    await waitHeld(page, "shell:updater.check");
    await settle(page, "shell:updater.check", { value: { ...update, installable: false } });
    await updates
      .getByText("Update available — v0.2.0. It can't be installed from here: install it with your package manager or ask your administrator")
      .waitFor();
    assert.deepEqual(await buttons(), ["Check again"]);
    await cardShot(page, updates, "update-elsewhere");

    // The check finds the install that runs (begun before the card came back): followed without a click.
    await updates.getByRole("button", { name: "Check again" }).click();
    await waitHeld(page, "shell:updater.check");
    assert.equal(await count(page, "shell:updater.download_and_install"), 0);
    await settle(page, "shell:updater.check", { value: { ...update, installing: true } });
    await waitHeld(page, "shell:updater.download_and_install");
    assert.deepEqual((await calls(page, "shell:updater.download_and_install"))[0].args, { version: "0.2.0" });
    assert.equal(await line.textContent(), "Installing… 0%");
    assert.deepEqual(await buttons(), []);
    await progress(page, { event: "Started", data: { contentLength: 1000 } });
    await progress(page, { event: "Progress", data: { chunkLength: 600 } });
    await updates.getByText("Installing… 60%").waitFor();
    await settle(page, "shell:updater.download_and_install");
    await waitCount(page, "shell:process.restart", 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("shows the check for 400 ms even when it fails at once", async () => {
    const { page } = await openSettings({ config: onboarded(), hold: ["shell:updater.check"] });
    const updates = card(page, "Software update");
    const line = updates.locator("[data-update-status]");
    await waitHeld(page, "shell:updater.check");
    await settle(page, "shell:updater.check", { value: null });
    await updates.getByText("You're up to date").waitFor();
    // Every text the status line shows, with the time it appeared.
    await line.evaluate((el) => {
      window.__texts = [];
      const note = () => window.__texts.push([el.textContent, performance.now()]);
      new MutationObserver(note).observe(el, { childList: true, characterData: true, subtree: true });
    });
    await updates.getByRole("button", { name: "Check again" }).click();
    await waitHeld(page, "shell:updater.check");
    await settle(page, "shell:updater.check", { error: "request: could not resolve host" });
    await updates.getByText("Couldn't check — try again").waitFor();
    const texts = await page.evaluate(() => window.__texts);
    assert.deepEqual(texts.map(([t]) => t), ["Checking for updates…", "Couldn't check — try again"]);
    // The failure came at once; the check still stayed on screen for the span.
    assert.ok(texts[1][1] - texts[0][1] >= 395, `shown for ${texts[1][1] - texts[0][1]} ms`);
    await page.close();
  });

  it("stays at 0% without a size, and ends in the error status when the signature fails", async () => {
    const { page } = await openSettings({
      config: onboarded(),
      update,
      hold: ["shell:updater.download_and_install"],
    });
    const updates = card(page, "Software update");
    await updates.getByRole("button", { name: "Install & restart" }).click();
    await waitHeld(page, "shell:updater.download_and_install");
    await progress(page, { event: "Started", data: { contentLength: null } });
    await progress(page, { event: "Progress", data: { chunkLength: 4096 } });
    await page.evaluate(() => window.__fake.state.calls.length);
    assert.equal(await updates.locator("[data-update-status]").textContent(), "Installing… 0%");
    await settle(page, "shell:updater.download_and_install", { error: "signature: the package does not match the update key" });
    await updates.getByText("Couldn't check — try again").waitFor();
    assert.equal(await count(page, "shell:process.restart"), 0);
    await page.close();
  });
});
