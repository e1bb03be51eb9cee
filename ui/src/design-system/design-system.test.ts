import { describe, expect, it } from "vitest";
import { BAR_TABLE } from "./components/bar-table.ts";
import { hotkeyFailureWords, hotkeyHint, wordsText } from "./components/hotkey-words.ts";
import { DEFAULT_CONFIG, getConfig, onConfigChanged, setConfig } from "./services/config.ts";
import { isEditableTarget } from "./services/guards.ts";
import { applyTheme } from "./theme/apply-theme.ts";
import { DEFAULT_THEME, PALETTES } from "./theme/tokens.ts";

const theme = (over: Partial<typeof DEFAULT_THEME>) => ({ ...DEFAULT_THEME, ...over });
const prop = (el: HTMLElement, name: string) => el.style.getPropertyValue(name);

describe("applyTheme", () => {
  it("switches all fourteen palette values both ways and leaves no trace", () => {
    const el = document.createElement("div");
    applyTheme(theme({ dark: true }), el);
    expect(Object.keys(PALETTES.dark)).toHaveLength(14);
    for (const [name, value] of Object.entries(PALETTES.dark)) expect(prop(el, name)).toBe(value);
    expect(el.getAttribute("data-theme")).toBe("dark");
    applyTheme(theme({ dark: false }), el);
    for (const [name, value] of Object.entries(PALETTES.light)) expect(prop(el, name)).toBe(value);
    expect(el.getAttribute("data-theme")).toBe("light");
  });

  it("falls back to the Clean pairing and a factor of 1 for names it does not know", () => {
    const el = document.createElement("div");
    applyTheme(theme({ fontPairing: "Editorial", density: "Compact" }), el);
    expect(prop(el, "--font-display")).toContain("Newsreader");
    expect(prop(el, "--dsc")).toBe("0.85");
    applyTheme(theme({ fontPairing: "Comic", density: "Roomy" }), el);
    expect(prop(el, "--font-ui")).toBe('"Hanken Grotesk", system-ui, sans-serif');
    expect(prop(el, "--font-display")).toBe('"Hanken Grotesk", system-ui, sans-serif');
    expect(prop(el, "--font-mono")).toBe('"Spline Sans Mono", ui-monospace, monospace');
    expect(prop(el, "--dsc")).toBe("1");
    applyTheme(theme({ fontPairing: "toString", density: "constructor" }), el);
    expect(prop(el, "--font-ui")).toContain("Hanken Grotesk");
    expect(prop(el, "--dsc")).toBe("1");
  });

  it.each([
    [16, "16px", "10px"],
    [5, "5px", "4px"],
    [25, "25px", "16px"],
    [0, "0px", "4px"],
  ])("radius %i gives %s and %s", (radius, big, small) => {
    const el = document.createElement("div");
    applyTheme(theme({ radius }), el);
    expect(prop(el, "--radius")).toBe(big);
    expect(prop(el, "--radius-sm")).toBe(small);
  });
});

describe("BAR_TABLE", () => {
  it.each([
    [0, 0.47, 1.24, 0],
    [1, 0.6782, 1.1227, 0.067],
    [15, 0.5454, 1.1144, 0.005],
  ])("entry %i", (k, base, dur, delay) => {
    const e = BAR_TABLE[k];
    expect(e.base).toBeCloseTo(base, 4);
    expect(e.dur).toBeCloseTo(dur, 4);
    expect(e.delay).toBeCloseTo(delay, 4);
  });

  it("has 48 entries within their ranges", () => {
    expect(BAR_TABLE).toHaveLength(48);
    for (const e of BAR_TABLE) {
      expect(e.base).toBeGreaterThanOrEqual(0.26);
      expect(e.base).toBeLessThanOrEqual(0.68);
      expect(e.delay).toBeLessThan(1);
    }
  });
});

describe("services outside the shell", () => {
  it("hands out fresh copies of the defaults and saves nothing", async () => {
    const a = await getConfig();
    const b = await getConfig();
    expect(a).toEqual(b);
    expect(a).not.toBe(b);
    a.theme.dark = true;
    expect(DEFAULT_CONFIG.theme.dark).toBe(false);
    expect("deviceId" in a).toBe(false);
    expect(b.theme).toEqual(DEFAULT_THEME);
    await expect(setConfig(a)).resolves.toBeUndefined();
    const stop = await onConfigChanged(() => {
      throw new Error("no event outside the shell");
    });
    expect(typeof stop).toBe("function");
  });

  it("treats only fields and editable content as editable", () => {
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    document.body.append(editable);
    const cases: [EventTarget | null | undefined, boolean][] = [
      [document.createElement("input"), true],
      [document.createElement("textarea"), true],
      [editable, true],
      [document.createElement("div"), false],
      [document.createElement("img"), false],
      [null, false],
      [undefined, false],
      [window, false],
      [{} as EventTarget, false],
    ];
    for (const [target, expected] of cases) expect(isEditableTarget(target)).toBe(expected);
  });
});

describe("the hotkey in the pages' sentences", () => {
  const TAKEN = " is taken by another program — often the desktop’s own window menu — so it can’t start a dictation. Choose another shortcut.";
  it.each([
    ["Alt+Space", "Push-to-talk", "Hold ⌥ Space anywhere."],
    ["Control+Shift+D", "Toggle", "Press ⌃ ⇧ D anywhere."],
    ["Alt+Super+F12", "Toggle", "Press ⌥ ⌘ F12 anywhere."],
    ["ctrl+k", "Hold", "Hold ⌃ k anywhere."],
  ])("%s in %s: %s", (hotkey, mode, text) => expect(wordsText(hotkeyHint(hotkey, mode, " anywhere."))).toBe(text));

  it.each([
    ["[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess (attempt to access private resource denied)", "Alt+Space", "⌥ Space" + TAKEN],
    ["[hotkey] failed to register Control+Shift+D: the key D is not on this keyboard", "Control+Shift+D", "⌃ ⇧ D" + TAKEN],
    ["[hotkey] invalid accelerator: Alt+Space+K", "Alt+Space+K", "⌥ Space K is not a shortcut Velto can use. Choose another shortcut."],
  ])("the failure %s reads in plain words", (status, hotkey, text) => expect(wordsText(hotkeyFailureWords(hotkey, status))).toBe(text));
});
