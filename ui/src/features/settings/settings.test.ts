import { describe, expect, it } from "vitest";
import { cutErrorText, errorTextOf } from "./health-text.ts";
import { capsFor, captureKey, keyNameFromCode, MODIFIER_GLYPHS, type KeyPress } from "../../design-system/components/shortcut-keys.ts";
import { languageChips } from "./LanguageCard.tsx";
import { microphoneEntries } from "./MicrophoneSelect.tsx";
import { MODEL_OPTIONS, rowStatus } from "./model-options.ts";
import { InstallProgress, modelPercent } from "./percent.ts";
import { statusLine } from "./UpdateCard.tsx";

describe("keyNameFromCode", () => {
  it("names every key of the table", () => {
    const table: [string, string][] = [
      ["Space", "Space"],
      ["ArrowUp", "Up"],
      ["ArrowDown", "Down"],
      ["ArrowLeft", "Left"],
      ["ArrowRight", "Right"],
      ["Enter", "Enter"],
      ["Tab", "Tab"],
      ["Backslash", "\\"],
      ["Minus", "-"],
      ["Equal", "="],
      ["Comma", ","],
      ["Period", "."],
      ["Slash", "/"],
      ["Semicolon", ";"],
      ["Quote", "'"],
      ["BracketLeft", "["],
      ["BracketRight", "]"],
      ["F1", "F1"],
      ["F5", "F5"],
      ["F12", "F12"],
      ["F24", "F24"],
    ];
    for (const c of "ABCDEFGHIJKLMNOPQRSTUVWXYZ") table.push([`Key${c}`, c]);
    for (const d of "0123456789") table.push([`Digit${d}`, d]);
    for (const [code, name] of table) expect(keyNameFromCode(code), code).toBe(name);
  });

  it("has no name for modifiers, Escape, the keypad and the rest", () => {
    // One line a kind of key.
    // prettier-ignore
    const misses = [
      "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Backquote",
      "Numpad1", "Numpad0", "NumpadEnter", "NumpadAdd",
      "ControlLeft", "ControlRight", "AltLeft", "AltRight", "ShiftLeft", "ShiftRight", "MetaLeft", "MetaRight",
      "CapsLock", "ContextMenu", "IntlBackslash",
      "Keya", "KeyAB", "Key", "Digit", "Digit10", "F", "F123", "Fn", "f5", "space", "toString", "__proto__", "",
    ];
    for (const code of misses) expect(keyNameFromCode(code), code).toBeNull();
  });
});

const press = (code: string, mods: Partial<KeyPress> = {}, key = "x"): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("recording a shortcut", () => {
  it("writes the modifiers in a fixed order before the key", () => {
    const cases: [KeyPress, string][] = [
      [press("Space", { altKey: true }), "Alt+Space"],
      [press("Digit1", { ctrlKey: true }), "Control+1"],
      [press("ArrowLeft", { shiftKey: true, ctrlKey: true }), "Control+Shift+Left"],
      [press("F12", { metaKey: true, altKey: true }), "Alt+Super+F12"],
      [press("KeyK", { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), "Control+Alt+Shift+Super+K"],
      [press("Backslash", { ctrlKey: true }), "Control+\\"],
    ];
    for (const [e, hotkey] of cases) expect(captureKey(e)).toEqual({ kind: "record", hotkey });
  });

  it("counts the Super key held by its own events when the event carries no metaKey", () => {
    expect(captureKey(press("F12", { altKey: true }), true)).toEqual({ kind: "record", hotkey: "Alt+Super+F12" });
    expect(captureKey(press("KeyK"), true)).toEqual({ kind: "record", hotkey: "Super+K" });
    expect(captureKey(press("OSLeft", {}, "Super"), true)).toEqual({ kind: "ignore" });
  });

  it("ignores a key without a modifier, a modifier alone and keys without a name", () => {
    for (const e of [
      press("KeyK"),
      press("AltLeft", { altKey: true }, "Alt"),
      press("Numpad1", { ctrlKey: true }),
      press("Backquote", { altKey: true }),
    ])
      expect(captureKey(e)).toEqual({ kind: "ignore" });
  });

  it("cancels on Escape, with or without modifiers", () => {
    expect(captureKey(press("Escape", {}, "Escape"))).toEqual({ kind: "cancel" });
    expect(captureKey(press("Escape", { ctrlKey: true, shiftKey: true }, "Escape"))).toEqual({ kind: "cancel" });
  });

  it("draws modifiers as glyphs whatever their case, and other parts as written", () => {
    expect(capsFor("ctrl+shift+D")).toEqual(["⌃", "⇧", "D"]);
    expect(capsFor("Alt+Space")).toEqual(["⌥", "Space"]);
    expect(capsFor("Command+Option+META+super+Control+k")).toEqual(["⌘", "⌥", "⌘", "⌘", "⌃", "k"]);
    expect(capsFor("Hyper+F5")).toEqual(["Hyper", "F5"]);
    expect(Object.keys(MODIFIER_GLYPHS).sort()).toEqual(["alt", "cmd", "command", "control", "ctrl", "meta", "option", "shift", "super"]);
  });
});

describe("the connection test's error text", () => {
  it("keeps 120 characters and cuts longer texts to 117 and an ellipsis", () => {
    const a = (n: number) => "a".repeat(n);
    expect(cutErrorText(a(120))).toBe(a(120));
    expect(cutErrorText(a(121))).toBe(a(117) + "…");
    expect(cutErrorText("")).toBe("");
    // Counted in UTF-16 code units: 60 emoji are 120 units.
    expect(cutErrorText("😀".repeat(60))).toBe("😀".repeat(60));
    expect(cutErrorText("ก".repeat(200)).length).toBe(118);
  });

  it("takes the text of a rejection", () => {
    expect(errorTextOf("status: 503")).toBe("status: 503");
    expect(errorTextOf(new Error("client: refused"))).toBe("client: refused");
    expect(errorTextOf(undefined)).toBe("");
    expect(errorTextOf({ code: 1 })).toBe("");
  });
});

describe("download percentages", () => {
  it("rounds model progress halves up and shows 0 without a size", () => {
    const cases: [number, number, number][] = [
      [0, 1000, 0],
      [1, 8, 13], // 12.5
      [5, 1000, 1], // 0.5
      [4, 1000, 0],
      [999, 1000, 100], // 99.9
      [1000, 1000, 100],
      [3_100_000_000, 3_100_000_001, 100],
      [1_550_000_000, 3_100_000_000, 50],
      [123456, 0, 0],
    ];
    for (const [received, total, percent] of cases) expect(modelPercent(received, total), `${received}/${total}`).toBe(percent);
  });

  it("follows an update's chunks, and keeps the last value while the size is unknown", () => {
    const p = new InstallProgress(0);
    p.started(1000);
    expect([250, 250, 250, 250].map((n) => p.chunk(n))).toEqual([25, 50, 75, 100]);

    const unknown = new InstallProgress(0);
    unknown.started(null);
    expect([500, 500].map((n) => unknown.chunk(n))).toEqual([0, 0]);

    // A second install starts from the last value shown and counts afresh.
    const again = new InstallProgress(40);
    again.started(undefined);
    expect(again.chunk(10)).toBe(40);
    const sized = new InstallProgress(40);
    sized.started(8);
    expect(sized.chunk(1)).toBe(13);
  });

  it("labels the update card's statuses", () => {
    expect(statusLine("checking", "", 0)).toBe("Checking for updates…");
    expect(statusLine("available", "0.2.0", 0)).toBe("Update available — v0.2.0");
    expect(statusLine("elsewhere", "0.2.0", 0)).toBe(
      "Update available — v0.2.0. It can't be installed from here: install it with your package manager or ask your administrator",
    );
    expect(statusLine("installing", "0.2.0", 75)).toBe("Installing… 75%");
    expect(statusLine("error", "", 0)).toBe("Couldn't check — try again");
    expect(statusLine("uptodate", "", 0)).toBe("You're up to date");
  });
});

describe("the model rows and the microphone list", () => {
  it("lists the five models in order", () => {
    expect(MODEL_OPTIONS.map((m) => [m.id, m.size, m.speed, m.acc])).toEqual([
      ["tiny", "75 MB", "32×", 2],
      ["base", "142 MB", "16×", 3],
      ["small", "466 MB", "6×", 3],
      ["medium", "1.5 GB", "2×", 4],
      ["large-v3", "2.9 GB", "1×", 5],
    ]);
  });

  it("shows a percentage first, then download for a missing file, else nothing", () => {
    expect(rowStatus(0, false)).toBe("0%");
    expect(rowStatus(42, undefined)).toBe("42%");
    expect(rowStatus(undefined, false)).toBe("download");
    expect(rowStatus(undefined, true)).toBeNull();
    expect(rowStatus(undefined, undefined)).toBeNull();
  });

  it("keeps a saved device that is no longer connected, after the default", () => {
    expect(microphoneEntries("USB Mic", ["Built-in"]).map((e) => e.label)).toEqual(["Default microphone", "USB Mic", "Built-in"]);
    expect(microphoneEntries("Built-in", ["Built-in", "Built-in"]).map((e) => e.value)).toEqual(["default", "Built-in", "Built-in"]);
    expect(microphoneEntries("default", [])).toEqual([{ value: "default", label: "Default microphone" }]);
  });
});

describe("the language chips", () => {
  const OFFERED = ["ไทย", "English", "Español", "Français", "日本語", "Deutsch", "中文"];
  it.each([
    ["ไทย", OFFERED],
    ["Deutsch", OFFERED],
    ["Italiano", ["Italiano", ...OFFERED]],
  ])("with %s held: %j", (held, chips) => expect(languageChips(held)).toEqual(chips));
});
