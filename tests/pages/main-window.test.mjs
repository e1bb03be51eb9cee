// The main window's page in Chromium: outside the shell, and with a bridge that answers as the core.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { config, entry, history } from "./fixtures.mjs";
import { SHELL_MODULE, openPage, settleFonts, shot, useBrowser } from "./harness.mjs";

const env = useBrowser();

const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), cmd);
// The font files Chromium drew each element's text with.
async function renderedFonts(page, selectors) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const names = [];
  for (const selector of selectors) {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    names.push(fonts.map((f) => (f.isCustomFont ? f.postScriptName : `system:${f.familyName}`)).join(","));
  }
  await cdp.detach();
  return names;
}

const css = (loc, prop) => loc.evaluate((el, p) => getComputedStyle(el)[p], prop);

describe("outside the shell", () => {
  it("opens the onboarding on the defaults, in the page's own fonts, loading no shell module", async () => {
    const { page, problems } = await openPage(env.browser.context);
    await page.goto(`${env.server.base}/index.html`);
    await page.getByRole("heading", { name: "How should I call you?" }).waitFor();
    assert.equal(await page.title(), "Velto");
    const cont = page.getByRole("button", { name: "Continue" });
    assert.equal(await cont.isDisabled(), true);
    await page.getByPlaceholder("Your name").fill("Ana");
    assert.equal(await cont.isDisabled(), false);
    await settleFonts(page);
    for (const family of ["Hanken Grotesk", "Spline Sans Mono"])
      assert.equal(await page.evaluate((f) => document.fonts.check(`12px "${f}"`), family), true, family);
    assert.equal(await css(page.locator("body"), "backgroundColor"), await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.background = "var(--bg)";
      document.body.append(probe);
      return getComputedStyle(probe).backgroundColor;
    }));
    // Nothing is sent; the window buttons do nothing.
    await page.getByRole("button", { name: "Close" }).click();
    await shot(page, "main-preview-onboarding");
    assert.deepEqual(env.server.requested.filter((p) => SHELL_MODULE.test(p)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("keeps the context menu and dragging for fields only", async () => {
    const { page } = await openPage(env.browser.context);
    await page.goto(`${env.server.base}/index.html`);
    const field = page.getByPlaceholder("Your name");
    await field.waitFor();
    const cancelled = (type, sel) =>
      page.evaluate(([t, s]) => {
        const ev = new MouseEvent(t, { bubbles: true, cancelable: true });
        return !document.querySelector(s).dispatchEvent(ev);
      }, [type, sel]);
    for (const type of ["contextmenu", "dragstart"]) {
      assert.equal(await cancelled(type, "input"), false, type);
      assert.equal(await cancelled(type, "h1"), true, type);
      assert.equal(await cancelled(type, "svg"), true, type);
    }
    await page.close();
  });
});

describe("the onboarding", () => {
  it("goes from an empty name to one saved record and the home view", async () => {
    const { page, problems } = await openPage(env.browser.context, { bridge: { config: config({ userName: "" }) } });
    await page.goto(`${env.server.base}/index.html`);
    const field = page.getByPlaceholder("Your name");
    await field.waitFor();
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    const cont = page.getByRole("button", { name: "Continue" });
    for (const typed of ["", "   "]) {
      await field.fill(typed);
      await field.press("Enter");
      assert.equal(await cont.isDisabled(), true);
      assert.equal(await page.getByRole("heading", { name: "How should I call you?" }).count(), 1);
    }
    await field.fill("  Mary Ann  ");
    await shot(page, "onboarding-name");
    await field.press("Enter");
    await page.getByRole("heading", { name: "Nice to meet you, Mary Ann." }).waitFor();
    // microphone_trusted answers true at once.
    await page.getByText("Enabled", { exact: true }).waitFor();
    await page.getByText("Ready", { exact: true }).waitFor();
    await shot(page, "onboarding-engine");
    await page.getByRole("button", { name: "← Back" }).click();
    assert.equal(await field.inputValue(), "  Mary Ann  ");
    await field.press("Enter");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("heading", { name: "You’re all set, Mary Ann!" }).waitFor();
    await shot(page, "onboarding-done");
    assert.deepEqual(await calls(page, "set_config"), []);
    await page.getByRole("button", { name: "Start dictating" }).click();
    await page.getByText(/^Good (morning|afternoon|evening), Mary Ann$/).waitFor();
    const saved = await calls(page, "set_config");
    assert.equal(saved.length, 1);
    assert.deepEqual(saved[0].args.config, config({ userName: "Mary Ann", model: "thonburian", onboarded: true }));
    assert.ok((await calls(page, "microphone_trusted")).length >= 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("moves its endless animations on once a second, and holds them still while the window is away", async () => {
    const { page } = await openPage(env.browser.context, { bridge: { config: config({ userName: "" }) } });
    await page.goto(`${env.server.base}/index.html`);
    await page.getByPlaceholder("Your name").waitFor();
    const times = () => page.evaluate(() => document.getAnimations().map((a) => Number(a.currentTime)));
    const movedOn = (before) =>
      page.waitForFunction((t) => document.getAnimations().every((a, i) => Number(a.currentTime) > t[i]), before);
    const setAway = (away) => page.evaluate((a) => document.documentElement.toggleAttribute("data-away", a), away);
    // The page marks the root itself on focus and visibility; here the mark is set by hand.
    await setAway(false);
    await page.waitForFunction(() => document.getAnimations().length === 28);
    // The page holds the resting waveform's bars paused and moves them on itself.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState === "paused"));
    // Every move of one bar, as a watcher looking fifty times a second sees it: when, and how far.
    await page.evaluate(() => {
      const bar = document.getAnimations()[0];
      const moves = (window.__moves = []);
      let last = Number(bar.currentTime);
      setInterval(() => {
        const now = Number(bar.currentTime);
        if (now !== last) moves.push({ at: performance.now(), by: now - last });
        last = now;
      }, 20);
    });
    const moves = () => page.evaluate(() => window.__moves);
    await page.waitForFunction(() => window.__moves.length >= 4, null, { timeout: 30_000 });
    // The first move seen may come from any moment of a beat; the ones after it are whole beats.
    const seen = await moves();
    for (let i = 1; i < 4; i++) {
      const apart = seen[i].at - seen[i - 1].at;
      const beat = `beat ${i}: ${Math.round(apart)} ms apart, moved by ${Math.round(seen[i].by)} ms`;
      assert.ok(apart >= 800 && apart <= 3000, beat);
      // Moved on to where it would be now: by as much time as went by.
      assert.ok(Math.abs(seen[i].by - apart) <= 400, beat);
    }

    // The mark is followed at once (a last move to now, then none); for longer than two beats
    // nothing moves.
    await setAway(true);
    const held = await times();
    await page.waitForTimeout(2500);
    assert.deepEqual(await times(), held);
    await setAway(false);
    await movedOn(held);
    await page.close();
  });

  it("skips from the second step with the same record, and stays put when the save fails", async () => {
    const { page } = await openPage(env.browser.context, { bridge: { config: config({ userName: "Bo" }), failSave: true } });
    await page.goto(`${env.server.base}/index.html`);
    const field = page.getByPlaceholder("Your name");
    await field.waitFor();
    assert.equal(await field.inputValue(), "Bo");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Skip for now" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "set_config"));
    await page.getByRole("heading", { name: "Nice to meet you, Bo." }).waitFor();
    await page.evaluate(() => (window.__fake.state.failSave = false));
    await page.getByRole("button", { name: "Skip for now" }).click();
    await page.getByText(/^Good (morning|afternoon|evening), Bo$/).waitFor();
    const saved = await calls(page, "set_config");
    assert.equal(saved.length, 2);
    assert.deepEqual(saved[1].args.config, config({ userName: "Bo", model: "thonburian", onboarded: true }));
    await page.close();
  });
});

describe("the home view", () => {
  const onboarded = config({ userName: "Mary", onboarded: true });

  it("lists, searches, copies, and reloads on done and on focus", async () => {
    const { page, problems } = await openPage(env.browser.context, { bridge: { config: onboarded, history: history() } });
    await page.goto(`${env.server.base}/index.html`);
    const rows = page.locator("[data-row]");
    await rows.first().waitFor();
    assert.equal(await rows.count(), 4);
    assert.equal(await rows.nth(0).locator("[data-text]").textContent(), history()[0].text);
    await page.getByText("Dictation · just now").waitFor();
    await page.getByText("Dictation · Yesterday").waitFor();
    assert.equal(await rows.nth(0).locator("span").first().textContent(), "Di");
    const stat = (label) => page.locator(`[data-stat="${label}"] [data-value]`).textContent();
    assert.equal(await stat("Average pace"), "127");
    assert.equal(await stat("Time saved"), "1");
    await page.getByText("You’ve spoken", { exact: false }).waitFor();
    await shot(page, "home-history");
    assert.deepEqual(await renderedFonts(page, ["[data-greeting]", "[data-row] [data-text]", "[data-row] > div:last-child"]), [
      "HankenGrotesk-Regular",
      "HankenGrotesk-Regular",
      "SplineSansMono-Regular",
    ]);

    const search = page.getByPlaceholder("Search transcripts");
    await search.fill("  MEETING ");
    await page.waitForFunction(() => document.querySelectorAll("[data-row]").length === 1);
    await search.fill("  ZEBRA ");
    await page.getByText("No matching transcripts").waitFor();
    await page.getByText("Nothing matches “ZEBRA”. Try a different search.").waitFor();
    await shot(page, "home-no-match");
    await search.fill("");
    await rows.nth(3).waitFor();

    const first = rows.nth(0);
    await first.hover();
    const copyButton = first.getByRole("button", { name: "Copy transcript" });
    await copyButton.click();
    await page.waitForFunction(() => document.querySelector("[data-row] button")?.title === "Copied");
    assert.equal(await page.evaluate(() => window.__fake.state.clipboard), history()[0].text);
    await shot(page, "home-copied");
    await page.waitForFunction(() => document.querySelector("[data-row] button")?.title === "Copy transcript");

    // A finished dictation shows up at once; so does one made while the window was away.
    await page.waitForFunction(() => window.__fake.listening("dictation:state"));
    await page.evaluate((e) => {
      window.__fake.state.history.unshift(e);
      window.__fake.emit("dictation:state", "transcribing");
      window.__fake.emit("dictation:state", "done");
    }, entry("Fresh from the microphone.", 0, 4));
    await page.getByText("Fresh from the microphone.").waitFor();
    await page.evaluate((e) => {
      window.__fake.state.history.unshift(e);
      window.dispatchEvent(new Event("focus"));
    }, entry("Made while hidden.", 0, 3));
    await page.getByText("Made while hidden.").waitFor();
    assert.equal(await rows.count(), 6);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("shows only its inset area while a long history is on its way, never the empty state or zeros", async () => {
    // Days old, so the figures do not depend on the time of day: 0 today, 120 wpm, 50 min, no streak.
    const long = Array.from({ length: 200 }, (_, i) => entry(`Dictation number ${i} about the launch plan.`, 3 * 86400 + i * 60, 10, 120));
    const { page, problems } = await openPage(env.browser.context, { bridge: { config: onboarded, history: long, hold: ["get_history"] } });
    // What the view showed first, from the document's start on.
    await page.addInitScript(() => {
      window.__seen = { empty: false, stats: null };
      new MutationObserver(() => {
        if (document.querySelector("[data-empty]") || document.body?.textContent.includes("No dictations yet")) window.__seen.empty = true;
        const values = [...document.querySelectorAll("[data-stat] [data-value]")].map((v) => v.textContent);
        if (!window.__seen.stats && values.length) window.__seen.stats = values;
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.goto(`${env.server.base}/index.html`);
    await page.waitForFunction(() => window.__fake.waiting("get_history") > 0);
    await page.getByRole("button", { name: "Home" }).waitFor();
    assert.equal(await page.locator('[data-view="home"]').count(), 1);
    assert.equal(await page.locator('[data-view="home"] *').count(), 0);
    await shot(page, "home-history-on-its-way");
    // The answer comes late; a focus in between asks again, and both answers carry the list.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForFunction(() => window.__fake.waiting("get_history") > 1);
    await page.evaluate(() => {
      while (window.__fake.waiting("get_history")) window.__fake.settle("get_history", { value: window.__fake.state.history });
    });
    await page.waitForFunction(() => document.querySelectorAll("[data-row]").length === 200);
    const seen = await page.evaluate(() => window.__seen);
    assert.equal(seen.empty, false);
    assert.deepEqual(seen.stats, ["0", "120", "50", "0"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("shows the empty state and zeros for an empty history; a failed copy shows nothing", async () => {
    const { page } = await openPage(env.browser.context, { bridge: { config: onboarded, history: [] } });
    await page.goto(`${env.server.base}/index.html`);
    await page.getByText("No dictations yet").waitFor();
    await page.getByText("Hold ⌥ Space anywhere and start talking — your transcripts will appear here.").waitFor();
    await page.getByText("Hold ⌥ Space anywhere to turn speech into text.").waitFor();
    const values = await page.locator("[data-stat] [data-value]").allTextContents();
    assert.deepEqual(values, ["0", "0", "0", "0"]);
    await shot(page, "home-empty");
    await page.evaluate((e) => {
      window.__fake.state.history = [e];
      window.__fake.state.failCopy = true;
      window.dispatchEvent(new Event("focus"));
    }, entry("Only one.", 10, 2));
    const button = page.getByRole("button", { name: "Copy transcript" });
    await button.click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "copy_text"));
    assert.equal(await button.getAttribute("title"), "Copy transcript");
    await page.close();
  });

  it("shows the paste banner once per dismissal, and its buttons send their commands", async () => {
    const { page } = await openPage(env.browser.context, { bridge: { config: onboarded, history: history() } });
    await page.goto(`${env.server.base}/index.html`);
    await page.waitForFunction(() => window.__fake.listening("inject:needs-permission"));
    const banner = page.getByRole("alert");
    await page.evaluate(() => {
      window.__fake.emit("inject:needs-permission", "inject timed out");
      window.__fake.emit("inject:needs-permission", "inject timed out");
    });
    await banner.waitFor();
    assert.equal(await banner.count(), 1);
    assert.match(await banner.textContent(), /^Transcribed, but couldn't paste it\. Velto needs Accessibility/);
    assert.equal((await banner.textContent()).includes("inject timed out"), false);
    await shot(page, "home-banner");
    await page.getByRole("button", { name: "Open Settings" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "request_accessibility"));
    assert.equal(await banner.count(), 1);
    await page.getByRole("button", { name: "Dismiss" }).click();
    await banner.waitFor({ state: "detached" });
    await page.evaluate(() => window.__fake.emit("inject:needs-permission", "x"));
    await banner.waitFor();
    await page.getByRole("button", { name: "Reopen" }).click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "restart_app"));
    await page.close();
  });

  it("navigates, follows an appearance change at once, and keeps the frame for other changes", async () => {
    const { page } = await openPage(env.browser.context, { bridge: { config: config({ userName: "  lee ", onboarded: true }), history: history() } });
    await page.goto(`${env.server.base}/index.html`);
    await page.locator("[data-avatar]").getByText("L").waitFor();
    assert.equal(await page.locator("[data-user-name]").textContent(), "lee");
    await page.getByRole("button", { name: "History" }).click();
    assert.equal(await page.getByRole("button", { name: "Home" }).getAttribute("aria-current"), "page");
    assert.equal(await page.getByRole("button", { name: "History" }).getAttribute("aria-current"), null);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.locator('[data-view="settings"]').waitFor();
    await page.getByRole("button", { name: "Home" }).click();
    await page.locator("[data-row]").first().waitFor();
    const search = page.getByPlaceholder("Search transcripts");
    await search.fill("team");
    await page.evaluate(() => {
      const c = window.__fake.state.config;
      window.__fake.emit("config:changed", { ...c, hotkey: "Ctrl+K", theme: { ...c.theme, dark: true } });
    });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal(await search.inputValue(), "team");
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--bg")), "oklch(0.175 0.006 70)");
    await search.fill("");
    await page.locator("[data-row]").nth(3).waitFor();
    await page.mouse.move(0, 0);
    await shot(page, "home-dark");
    await page.evaluate(() => {
      const c = window.__fake.state.config;
      window.__fake.emit("config:changed", { ...c, userName: "", theme: { ...c.theme, productName: "Tobrel" } });
    });
    await page.getByText("Tobrel", { exact: true }).waitFor();
    assert.equal(await page.locator("[data-avatar]").textContent(), "T");
    assert.equal(await page.locator("[data-user-name]").textContent(), "Velto");
    await page.close();
  });
});
