import { describe, expect, it } from "vitest";
import { pauseWhileAway } from "./pause-while-away.ts";

// A window whose focus and visibility the test sets, with the page's own root element.
function fakeWindow(focused: boolean, visibility: string) {
  const listeners = new Map<string, (() => void)[]>();
  const on = (type: string, l: () => void) => listeners.set(type, [...(listeners.get(type) ?? []), l]);
  const root = document.createElement("html");
  const state = { focused, visibility };
  const doc = {
    documentElement: root,
    get visibilityState() {
      return state.visibility;
    },
    hasFocus: () => state.focused,
    addEventListener: on,
  };
  const fire = (type: string) => listeners.get(type)?.forEach((l) => l());
  return { doc, win: { addEventListener: on }, root, state, fire };
}

describe("pauseWhileAway", () => {
  it.each([
    ["focused and shown", true, "visible", false],
    ["another window focused", false, "visible", true],
    ["hidden", true, "hidden", true],
  ])("marks the root at start: %s", (_, focused, visibility, away) => {
    const w = fakeWindow(focused, visibility);
    pauseWhileAway(w.doc, w.win);
    expect(w.root.hasAttribute("data-away")).toBe(away);
  });

  it("follows focus and visibility as they change", () => {
    const w = fakeWindow(true, "visible");
    pauseWhileAway(w.doc, w.win);
    const steps: [keyof typeof w.state, boolean | string, string, boolean][] = [
      ["focused", false, "blur", true],
      ["focused", true, "focus", false],
      ["visibility", "hidden", "visibilitychange", true],
      ["focused", false, "blur", true],
      ["visibility", "visible", "visibilitychange", true],
      ["focused", true, "focus", false],
    ];
    for (const [key, value, event, away] of steps) {
      (w.state as Record<string, unknown>)[key] = value;
      w.fire(event);
      expect(w.root.hasAttribute("data-away"), `${key}=${value}`).toBe(away);
    }
  });
});
