// What a newcomer meets first, in Chromium with a bridge that answers as the core: the hints that
// name the hotkey (as configured, in its trigger mode), a hotkey that cannot be registered, and
// the language chips.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { config } from "./fixtures.mjs";
import { openPage, shot, useBrowser } from "./harness.mjs";

const env = useBrowser();

const TAKEN_LINE = "[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess (attempt to access private resource denied)";
const TAKEN = " is taken by another program — often the desktop’s own window menu — so it can’t start a dictation. Choose another shortcut.";

const CASES = [
  {
    name: "default",
    over: {},
    failure: null,
    onboarding: "Hold ⌥ Space anywhere — in any app — and start talking. Velto transcribes it and types it at your cursor.",
    home: "Hold ⌥ Space anywhere to turn speech into text.",
    empty: "Hold ⌥ Space anywhere and start talking — your transcripts will appear here.",
    settings: "Click above, then press your shortcut (e.g. Alt + Space). Hold it to dictate.",
    overlay: ["Hold to talk", "⌥ Space"],
  },
  {
    name: "toggle",
    over: { hotkey: "Control+Shift+D", triggerMode: "Toggle" },
    failure: null,
    onboarding: "Press ⌃ ⇧ D anywhere — in any app — and start talking. Velto transcribes it and types it at your cursor.",
    home: "Press ⌃ ⇧ D anywhere to turn speech into text.",
    empty: "Press ⌃ ⇧ D anywhere and start talking — your transcripts will appear here.",
    settings: "Click above, then press your shortcut (e.g. Alt + Space). Press it to dictate.",
    overlay: ["Press to talk", "⌃ ⇧ D"],
  },
  {
    name: "taken",
    over: {},
    failure: TAKEN_LINE,
    onboarding: "⌥ Space" + TAKEN,
    home: "⌥ Space" + TAKEN,
    empty: "Choose another shortcut, then start talking — your transcripts will appear here.",
    settings: "⌥ Space" + TAKEN,
    overlay: ["Hold to talk", "⌥ Space"],
  },
];

const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);
const text = (loc) => loc.evaluate((el) => el.textContent);
const caps = (page) => page.locator("[data-shortcut-field] [data-cap]").allTextContents();

async function toLastStep(page) {
  await page.goto(`${env.server.base}/index.html`);
  await page.getByPlaceholder("Your name").fill("Ana");
  await page.getByPlaceholder("Your name").press("Enter");
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "You’re all set, Ana!" }).waitFor();
}

// The sentence in place of the hint, once the answers of get_config and hotkey_status are in.
async function lastStepText(page, c) {
  const where = c.failure ? "[data-hotkey-failure]" : "[data-hotkey-hint]";
  await page.locator(where).waitFor();
  await page.waitForFunction(() => window.__fake.calls.some((x) => x.cmd === "hotkey_status"));
  return text(page.locator(where));
}

describe("the hotkey's hints", () => {
  for (const c of CASES) {
    it(`name the hotkey on the onboarding's last step, the home view and the settings: ${c.name}`, async () => {
      const setup = { hotkeyFailure: c.failure, history: [] };
      const first = await openPage(env.browser.context, { bridge: { ...setup, config: config(c.over) } });
      await toLastStep(first.page);
      assert.equal(await lastStepText(first.page, c), c.onboarding);
      assert.equal(await first.page.locator("[data-hotkey-hint], [data-hotkey-failure]").count(), 1);
      // Where the hotkey fails, the field to choose another stands under the words.
      assert.deepEqual(await caps(first.page), c.failure ? ["⌥", "Space"] : []);
      await shot(first.page, `newcomer-${c.name}-onboarding`);
      assert.deepEqual(first.problems, []);
      await first.page.close();

      const { page, problems } = await openPage(env.browser.context, { bridge: { ...setup, config: config({ userName: "Ana", onboarded: true, ...c.over }) } });
      await page.goto(`${env.server.base}/index.html`);
      await page.getByText("No dictations yet").waitFor();
      const sentence = page.locator(c.failure ? "[data-hotkey-failure]" : "[data-sentence]");
      await sentence.waitFor();
      assert.equal(await text(sentence), c.home);
      assert.equal(await page.locator("[data-hotkey-failure]").count(), c.failure ? 1 : 0);
      assert.equal(await page.getByRole("button", { name: "Choose another shortcut" }).count(), c.failure ? 1 : 0);
      assert.equal(await text(page.locator("[data-empty] > div").last()), c.empty);
      await page.mouse.move(0, 0);
      await shot(page, `newcomer-${c.name}-home`);

      await page.getByRole("button", { name: "Settings" }).click();
      const activation = page.locator('[data-card="Activation"]');
      await activation.waitFor();
      const under = c.failure ? activation.locator("[data-hotkey-failure]") : activation.locator("div", { hasText: /^Click above/ });
      await under.waitFor();
      assert.equal(await text(under), c.settings);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  for (const c of CASES) {
    it(`name the hotkey on the overlay's idle pill, following the settings: ${c.name}`, async () => {
      const { page, problems } = await openPage(env.browser.context, {
        width: 300,
        height: 56,
        bridge: { label: "overlay", hotkeyFailure: c.failure, config: config() },
      });
      await page.goto(`${env.server.base}/overlay.html`);
      await page.waitForFunction(() => window.__fake.listening("config:changed"));
      await page.evaluate((over) => window.__fake.emit("config:changed", { ...window.__fake.state.config, ...over }), c.over);
      const shown = () =>
        page.evaluate(() => [document.querySelector("[data-middle]").textContent, document.querySelector("[data-right]").textContent]);
      await page.waitForFunction(
        (want) => document.querySelector("[data-middle]").textContent === want[0] && document.querySelector("[data-right]")?.textContent === want[1],
        c.overlay,
      );
      assert.deepEqual(await shown(), c.overlay);
      // The idle pill fades away in the window; the picture shows it as it is drawn.
      await page.locator("[data-frame]").evaluate((el) => {
        el.style.opacity = "1";
        el.style.transform = "none";
      });
      await shot(page, `newcomer-${c.name}-overlay-idle`, { omitBackground: true });
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe("a hotkey that another program holds", () => {
  it("is chosen anew on the onboarding's last step, and finishing keeps the new one", async () => {
    const { page, problems } = await openPage(env.browser.context, {
      bridge: { config: config(), hotkeyFailure: TAKEN_LINE, history: [], hold: ["set_config"] },
    });
    await toLastStep(page);
    await page.locator("[data-hotkey-failure]").waitFor();
    // The other program keeps Alt+Space; the next combination is free.
    await page.evaluate(() => (window.__fake.state.hotkeyFailure = null));
    await page.locator("[data-shortcut-field]").click();
    await page.keyboard.press("Control+Shift+KeyD");
    // The step shows the new shortcut while the save is under way, and asks again once sent
    // (the core registers it first, even when the file then cannot be written).
    await page.waitForFunction(() => window.__fake.waiting("set_config") === 1);
    await page.locator("[data-hotkey-hint]").waitFor();
    await page.evaluate(() => {
      window.__fake.state.hold.delete("set_config");
      window.__fake.settle("set_config", { error: "write settings: Permission denied" });
    });
    assert.equal(await page.locator("[data-hotkey-failure]").count(), 0);
    assert.equal(
      await text(page.locator("[data-hotkey-hint]")),
      "Hold ⌃ ⇧ D anywhere — in any app — and start talking. Velto transcribes it and types it at your cursor.",
    );
    // Only the hotkey was sent; the name waits for the end of the flow.
    const saved = await calls(page, "set_config");
    assert.deepEqual(
      saved.map((s) => s.args.config),
      [config({ hotkey: "Control+Shift+D" })],
    );
    await page.getByRole("button", { name: "Start dictating" }).click();
    await page.getByText("Hold ⌃ ⇧ D anywhere to turn speech into text.").waitFor();
    assert.deepEqual(
      (await calls(page, "set_config")).at(-1).args.config,
      config({ userName: "Ana", model: "thonburian", onboarded: true, hotkey: "Control+Shift+D" }),
    );
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("leads from the home view to the shortcut field, and the failure goes once a free one is recorded", async () => {
    const onboarded = config({ userName: "Ana", onboarded: true });
    const { page, problems } = await openPage(env.browser.context, { bridge: { config: onboarded, hotkeyFailure: TAKEN_LINE, history: [] } });
    await page.goto(`${env.server.base}/index.html`);
    await page.getByRole("button", { name: "Choose another shortcut" }).click();
    const activation = page.locator('[data-card="Activation"]');
    await activation.locator("[data-hotkey-failure]").waitFor();
    await page.waitForFunction(() => document.activeElement?.hasAttribute("data-shortcut-field"));
    assert.equal(await activation.locator("[data-shortcut-field]").isVisible(), true);
    await page.evaluate(() => (window.__fake.state.hotkeyFailure = null));
    await page.keyboard.press("Enter");
    await page.getByText("Press a shortcut… (Esc to cancel)").waitFor();
    await page.keyboard.press("Control+Shift+KeyD");
    await activation.locator("[data-hotkey-failure]").waitFor({ state: "detached" });
    assert.deepEqual(await caps(page), ["⌃", "⇧", "D"]);
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByText("Hold ⌃ ⇧ D anywhere to turn speech into text.").waitFor();
    assert.equal(await page.locator("[data-hotkey-failure]").count(), 0);
    assert.deepEqual((await calls(page, "set_config")).at(-1).args.config, { ...onboarded, hotkey: "Control+Shift+D" });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the language card", () => {
  const chips = (page) => page.locator('[data-card="Language"] button[aria-pressed]');
  const chosen = (page) => page.locator('[data-card="Language"] button[aria-pressed="true"]').allTextContents();
  const OFFERED = ["ไทย", "English", "Español", "Français", "日本語", "Deutsch", "中文"];

  async function openLanguage(language) {
    const opened = await openPage(env.browser.context, { bridge: { config: config({ userName: "Ana", onboarded: true, language }), history: [] } });
    await opened.page.goto(`${env.server.base}/index.html`);
    await opened.page.getByRole("button", { name: "Settings" }).click();
    await chips(opened.page).first().waitFor();
    return opened;
  }
  const lastSaved = async (page) => (await calls(page, "set_config")).at(-1)?.args.config.language;

  it("offers Thai, the default, and lets it be chosen again after another", async () => {
    const { page, problems } = await openLanguage("ไทย");
    assert.deepEqual(await chips(page).allTextContents(), OFFERED);
    assert.deepEqual(await chosen(page), ["ไทย"]);
    const card = page.locator('[data-card="Language"]');
    await card.scrollIntoViewIfNeeded();
    await shot(page, "newcomer-language-thai", { clip: await card.boundingBox() });
    await chips(page).nth(1).click();
    await page.waitForFunction(() => window.__fake.calls.filter((x) => x.cmd === "set_config").length === 1);
    assert.equal(await lastSaved(page), "English");
    assert.deepEqual(await chips(page).allTextContents(), OFFERED);
    await chips(page).first().click();
    await page.waitForFunction(() => window.__fake.calls.filter((x) => x.cmd === "set_config").length === 2);
    assert.equal(await lastSaved(page), "ไทย");
    assert.deepEqual(await chosen(page), ["ไทย"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("shows a held language that is not offered first, as the chosen one", async () => {
    const { page } = await openLanguage("Italiano");
    assert.deepEqual(await chips(page).allTextContents(), ["Italiano", ...OFFERED]);
    assert.deepEqual(await chosen(page), ["Italiano"]);
    await page.close();
  });
});
