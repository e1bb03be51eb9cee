// The overlay page in Chromium: the preview cycle outside the shell, and every phase in each
// shape with a bridge that sends the core's events. Timers run on a fake clock.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { config } from "./fixtures.mjs";
import { SHELL_MODULE, openPage, settleFonts, shot, useBrowser } from "./harness.mjs";

const env = useBrowser();

const SIZES = { pill: [300, 56], orb: [160, 160], bar: [560, 64] };
const ERROR_RGB = "rgb(224, 82, 82)";
const T0 = new Date(2025, 2, 12, 10, 0, 0).getTime();

const frameShown = (page) =>
  page.waitForFunction(() => getComputedStyle(document.querySelector("[data-frame]")).opacity === "1");
const frameHidden = (page) =>
  page.waitForFunction(() => {
    const s = getComputedStyle(document.querySelector("[data-frame]"));
    return s.opacity === "0" && s.transform.startsWith("matrix(0.96");
  });
const phase = (page, state) => page.locator(`[data-indicator][data-state="${state}"]`).waitFor();
const rightText = (page) => page.locator("[data-indicator]").evaluate((el) => {
  const r = el.querySelector("[data-right]") ?? el.querySelector(":scope > div:last-child > span:last-child");
  return r ? { text: r.textContent, color: getComputedStyle(r).color } : null;
});
const colorOf = (page, cssColor) =>
  page.evaluate((c) => {
    const probe = document.createElement("span");
    probe.style.color = c;
    document.body.append(probe);
    const v = getComputedStyle(probe).color;
    probe.remove();
    return v;
  }, cssColor);
const overlayShot = (page, name) => shot(page, name, { omitBackground: true });

describe("outside the shell", () => {
  it("runs the preview cycle on a transparent page without any shell module", async () => {
    const { page, problems } = await openPage(env.browser.context, { width: 360, height: 150, clock: T0 });
    await page.goto(`${env.server.base}/overlay.html`);
    assert.equal(await page.title(), "Tobrel Overlay");
    await phase(page, "idle");
    await frameHidden(page);
    for (const el of ["html", "body", "#root"]) {
      assert.equal(await page.locator(el).evaluate((e) => getComputedStyle(e).backgroundColor), "rgba(0, 0, 0, 0)");
    }
    const pill = page.locator('[data-indicator="pill"]');
    // Layout sizes, not the idle frame's shrunken box.
    assert.equal(await pill.evaluate((e) => e.offsetWidth), 280);
    assert.match(await pill.evaluate((e) => getComputedStyle(e).boxShadow), /rgba/);

    await page.clock.runFor(1500);
    await phase(page, "listening");
    await frameShown(page);
    assert.deepEqual(await rightText(page), { text: "0:00", color: await colorOf(page, "var(--accent)") });
    await page.clock.runFor(200);
    const scales = await page.locator("[data-bar]").evaluateAll((bars) => bars.map((b) => b.style.transform));
    assert.equal(scales.length, 22);
    for (const s of scales) {
      const v = Number(/scaleY\(([\d.]+)\)/.exec(s)[1]);
      assert.ok(v >= 0.2 && v < 1, s);
    }
    await page.clock.runFor(800);
    await page.getByText("0:01", { exact: true }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await overlayShot(page, "overlay-preview-listening");
    await page.clock.runFor(1700);
    await phase(page, "transcribing");
    await page.getByText("whisper", { exact: true }).waitFor();
    await page.clock.runFor(1500);
    await phase(page, "polishing");
    await page.getByText("auto-edit", { exact: true }).waitFor();
    await page.clock.runFor(1400);
    await phase(page, "done");
    await page.getByText("Inserted", { exact: true }).waitFor();
    await page.getByText("32 wds", { exact: true }).waitFor();
    await overlayShot(page, "overlay-preview-done");
    await page.clock.runFor(2400);
    await phase(page, "idle");
    await page.clock.runFor(1500);
    await phase(page, "listening");
    assert.deepEqual(env.server.requested.filter((p) => SHELL_MODULE.test(p)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("draws the shape the address names, the bar for any other value", async () => {
    for (const [shape, layout] of [["orb", "orb"], ["bar", "bar"], ["blob", "bar"]]) {
      const { page } = await openPage(env.browser.context, { width: 560, height: 160, clock: T0 });
      await page.goto(`${env.server.base}/overlay.html?shape=${shape}`);
      await page.locator(`[data-indicator="${layout}"]`).waitFor();
      await page.clock.runFor(1500);
      await frameShown(page);
      if (layout === "bar") {
        const box = await page.locator("[data-indicator]").boundingBox();
        assert.equal(box.height, 56);
        assert.equal(box.width, shape === "bar" ? 560 : 560 - 16);
      }
      await overlayShot(page, `overlay-preview-${shape}`);
      await page.close();
    }
  });
});

describe("inside the shell", () => {
  for (const shape of ["pill", "orb", "bar"]) {
    it(`draws every phase as the ${shape}`, async () => {
      const [width, height] = SIZES[shape];
      const { page, problems } = await openPage(env.browser.context, {
        width,
        height,
        clock: T0,
        bridge: { label: "overlay", config: config({ overlayShape: shape }) },
      });
      await page.goto(`${env.server.base}/overlay.html`);
      await page.waitForFunction(() =>
        ["dictation:state", "audio:levels", "dictation:result", "dictation:error"].every((e) => window.__fake.listening(e)),
      );
      await page.locator(`[data-indicator="${shape}"]`).waitFor();
      await frameHidden(page);
      const emit = (event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
      if (shape !== "orb") {
        // Filling the window: the whole window is the indicator, without a shadow of its own.
        const box = await page.locator("[data-indicator]").evaluate((e) => [e.offsetWidth, e.offsetHeight]);
        assert.deepEqual(box, [width, height]);
        assert.equal(await page.locator("[data-indicator]").evaluate((e) => getComputedStyle(e).boxShadow), "none");
      }

      await emit("dictation:state", "listening");
      await phase(page, "listening");
      await frameShown(page);
      // Before the first levels the waveform animates on its own.
      assert.match(await page.locator("[data-bar]").first().evaluate((b) => b.style.animation), /tb-wf/);
      const levels = Array.from({ length: 22 }, (_, i) => (i === 0 ? 0 : 0.3 + (i % 5) * 0.15));
      await emit("audio:levels", levels);
      await page.waitForFunction(() => document.querySelector("[data-bar]").style.transform === "scaleY(0.12)");
      // The levels that follow reach every bar as well.
      await emit("audio:levels", Array(22).fill(0.5));
      await page.waitForFunction(() => [...document.querySelectorAll("[data-bar]")].every((b) => b.style.transform === "scaleY(0.5)"));
      await page.clock.runFor(1000);
      await page.getByText(shape === "orb" ? "Listening" : "0:01", { exact: shape !== "orb" }).first().waitFor();
      await page.getByText("0:01", { exact: true }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await overlayShot(page, `overlay-${shape}-listening`);

      await emit("dictation:state", "transcribing");
      await phase(page, "transcribing");
      assert.equal(await page.locator("[data-bar]").count(), 0);
      await overlayShot(page, `overlay-${shape}-transcribing`);
      await emit("dictation:state", "polishing");
      await phase(page, "polishing");
      await overlayShot(page, `overlay-${shape}-polishing`);
      await emit("dictation:result", { text: "hello there", words: 12 });
      await emit("dictation:state", "done");
      await phase(page, "done");
      await page.getByText("Inserted", { exact: true }).waitFor();
      await page.getByText("12 wds", { exact: true }).waitFor();
      await overlayShot(page, `overlay-${shape}-done`);

      // A new dictation shows the time again, not the old count.
      await emit("dictation:state", "listening");
      await page.getByText("0:00", { exact: true }).waitFor();
      assert.equal(await page.getByText("12 wds").count(), 0);

      const message = "request: Could not connect to server at api.velto.app port 443 after 3 attempts";
      await emit("dictation:state", "transcribing");
      await emit("dictation:error", { message });
      await emit("dictation:state", "error");
      await phase(page, "error");
      const shown = page.getByText(message.slice(0, 40), { exact: true });
      await shown.waitFor();
      assert.equal(await shown.evaluate((e) => getComputedStyle(e).color), ERROR_RGB);
      await overlayShot(page, `overlay-${shape}-error`);
      await emit("dictation:state", "idle");
      await frameHidden(page);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  it("ends a long error in an ellipsis inside the shape", async () => {
    const message = "request: error sending request for url (https://api.velto.app/v1/transcribe)";
    // The bar's middle holds all 40 characters; the pill's and the orb's do not.
    for (const [shape, cut] of [["pill", true], ["orb", true], ["bar", false]]) {
      const [width, height] = SIZES[shape];
      const { page } = await openPage(env.browser.context, { width, height, bridge: { label: "overlay", config: config({ overlayShape: shape }) } });
      await page.goto(`${env.server.base}/overlay.html`);
      await page.locator(`[data-indicator="${shape}"]`).waitFor();
      await page.waitForFunction(() => window.__fake.listening("dictation:error"));
      await page.evaluate((m) => {
        window.__fake.emit("dictation:error", { message: m });
        window.__fake.emit("dictation:state", "error");
      }, message);
      await frameShown(page);
      await settleFonts(page);
      const m = await page.locator("[data-indicator] [data-text]").evaluate((el) => {
        const box = (e) => e.getBoundingClientRect().toJSON();
        const s = getComputedStyle(el);
        // The pill and the bar hold the text in their row; the orb in its label pill.
        const shapeEl = el.closest("[data-indicator]").dataset.indicator === "orb" ? el.parentElement : el.closest("[data-indicator]");
        const ss = getComputedStyle(shapeEl);
        return {
          text: el.textContent,
          box: box(el),
          shape: box(shapeEl),
          padLeft: parseFloat(ss.paddingLeft),
          padRight: parseFloat(ss.paddingRight),
          cut: el.scrollWidth > el.clientWidth,
          overflow: s.overflow,
          ellipsis: s.textOverflow,
        };
      });
      assert.equal(m.text, message.slice(0, 40), shape);
      assert.equal(m.cut, cut, shape);
      assert.equal(m.overflow, "hidden", shape);
      assert.equal(m.ellipsis, "ellipsis", shape);
      const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
      const content = { left: m.shape.left + m.padLeft, right: m.shape.right - m.padRight, top: m.shape.top, bottom: m.shape.bottom };
      assert.ok(inside(m.box, content), `${shape}: ${JSON.stringify(m.box)} outside ${JSON.stringify(content)}`);
      assert.ok(inside(m.shape, { left: 0, right: width, top: 0, bottom: height }), `${shape}: the shape leaves the window`);
      await overlayShot(page, `overlay-${shape}-error-long`);
      await page.close();
    }
  });

  it("lets the window's own backdrop through where the system gives one", async () => {
    for (const [agent, frosted] of [["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", true], ["Mozilla/5.0 (X11; Linux x86_64)", false]]) {
      const { page } = await openPage(env.browser.context, { width: 300, height: 56, bridge: { label: "overlay", config: config() } });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Emulation.setUserAgentOverride", { userAgent: agent });
      await page.goto(`${env.server.base}/overlay.html`);
      const pill = page.locator('[data-indicator="pill"]');
      await pill.waitFor();
      const style = await pill.evaluate((e) => ({ bg: e.style.background, blur: getComputedStyle(e).backdropFilter, shadow: getComputedStyle(e).boxShadow }));
      assert.equal(style.bg.includes("26%"), frosted, agent);
      assert.equal(style.blur === "none", frosted, agent);
      assert.equal(style.shadow, "none");
      await page.close();
    }
  });

  it("keeps the shape and theme the address fixes, and follows settings otherwise", async () => {
    const { page } = await openPage(env.browser.context, {
      width: 160,
      height: 160,
      bridge: { label: "overlay", config: config({ overlayShape: "bar" }) },
    });
    await page.goto(`${env.server.base}/overlay.html?shape=orb`);
    await page.locator('[data-indicator="orb"]').waitFor();
    await page.waitForFunction(() => window.__fake.listening("dictation:state"));
    await page.evaluate(() => window.__fake.emit("config:changed", { ...window.__fake.state.config, overlayShape: "pill", theme: { ...window.__fake.state.config.theme, dark: true } }));
    await page.locator('[data-indicator="orb"]').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    assert.equal((await page.evaluate(() => window.__fake.calls.map((c) => c.cmd))).includes("get_config"), false);
    await page.goto(`${env.server.base}/overlay.html`);
    await page.locator('[data-indicator="bar"]').waitFor();
    await page.waitForFunction(() => window.__fake.listening("config:changed"));
    await page.evaluate(() => window.__fake.emit("config:changed", { ...window.__fake.state.config, overlayShape: "orb", theme: { ...window.__fake.state.config.theme, dark: true } }));
    await page.locator('[data-indicator="orb"]').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await page.close();
  });
});
