import { describe, expect, it } from "vitest";
import { DEFAULT_CONFIG } from "../../design-system/services/config.ts";
import type { Config } from "../../design-system/types.ts";
import { avatarLetter, displayName, onboardedRecord, replacesHeld } from "./held-record.ts";

const record = (over: Partial<Config> = {}, productName = "Velto"): Config => ({
  ...structuredClone(DEFAULT_CONFIG as Config),
  deviceId: "dev-0123456789ab",
  ...over,
  theme: { ...DEFAULT_CONFIG.theme, productName, ...over.theme },
});

describe("MainApp's held record on config:changed", () => {
  const held = record({ userName: "Ana", onboarded: true });
  it.each([
    ["nothing held yet", null, record(), true],
    ["only the theme's colours change", held, record({ userName: "Ana", onboarded: true, theme: { ...held.theme, dark: true } }), false],
    ["another key changes", held, record({ userName: "Ana", onboarded: true, language: "English" }), false],
    ["the hotkey changes", held, record({ userName: "Ana", onboarded: true, hotkey: "Ctrl+K" }), true],
    ["the trigger mode changes", held, record({ userName: "Ana", onboarded: true, triggerMode: "Toggle" }), true],
    ["the name changes", held, record({ userName: "Bo", onboarded: true }), true],
    ["onboarded changes", held, record({ userName: "Ana", onboarded: false }), true],
    ["the product name changes", held, record({ userName: "Ana", onboarded: true }, "Tobrel"), true],
  ])("%s: replaced %#", (_, h, next, replaced) => expect(replacesHeld(h, next)).toBe(replaced));
});

describe("finishing the onboarding", () => {
  it("keeps every other key, the device id and nested records included", () => {
    const held = record({ hotkey: "Ctrl+K" });
    const next = onboardedRecord(held, "Ana", "thonburian");
    expect(next).toEqual({ ...held, userName: "Ana", model: "thonburian", onboarded: true });
    expect(next.deviceId).toBe("dev-0123456789ab");
    expect(held.onboarded).toBe(false);
  });
});

describe("the sidebar's footer", () => {
  it.each([
    ["  ana ", "A", "ana"],
    ["", "T", "Velto"],
    ["   ", "T", "Velto"],
    ["élan", "É", "élan"],
  ])("%j shows %s and %s", (name, letter, line) => {
    expect(avatarLetter(name)).toBe(letter);
    expect(displayName(name)).toBe(line);
  });
});
