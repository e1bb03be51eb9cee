import { describe, expect, it } from "vitest";
import { formatElapsed } from "./format-elapsed.ts";
import { rightOverride } from "./OverlayApp.tsx";
import { rightText } from "./RightMeta.tsx";
import { PREVIEW_CYCLE, errorText } from "./state-meta.ts";
import { applyLevels, applyState, type DictationView } from "./use-dictation-events.ts";

describe("formatElapsed", () => {
  it.each([
    [0, "0:00"],
    [9, "0:09"],
    [59, "0:59"],
    [60, "1:00"],
    [75, "1:15"],
    [600, "10:00"],
  ])("%i s reads %s", (s, text) => expect(formatElapsed(s)).toBe(text));
});

describe("the right-hand text", () => {
  it("shows the time while listening and the result's count when done", () => {
    expect(rightOverride("listening", 75, { text: "x", words: 12 })).toBe("1:15");
    expect(rightOverride("done", 0, { text: "x", words: 12 })).toBe("12 wds");
    expect(rightText("done", rightOverride("done", 0, null))).toBe("32 wds");
    expect(rightText("idle", null)).toBe("⌥ Space");
    expect(rightText("error", null)).toBeNull();
  });
});

describe("held dictation state", () => {
  const held: DictationView = { state: "done", levels: [0.5], result: { text: "a", words: 1 }, error: "boom" };
  it("listening clears the result and the error; later phases clear the levels", () => {
    expect(applyState(held, "listening")).toEqual({ state: "listening", levels: [0.5], result: null, error: null });
    expect(applyState(held, "transcribing")).toEqual({ ...held, state: "transcribing", levels: [] });
  });

  it("keeps the view for the levels it holds and takes changed ones", () => {
    const view: DictationView = { ...held, state: "listening", levels: [0, 0.25] };
    expect(applyLevels(view, [0, 0.25])).toBe(view);
    expect(applyLevels(view, [0, 0.5])).toEqual({ ...view, levels: [0, 0.5] });
    expect(applyLevels(view, [0])).toEqual({ ...view, levels: [0] });
  });

  it("shows at most 40 characters of an error, or the label", () => {
    expect(errorText("mic gone")).toBe("mic gone");
    expect(errorText("x".repeat(100))).toBe("x".repeat(40));
    expect(errorText("")).toBe("Couldn't transcribe");
    expect(errorText(null)).toBe("Couldn't transcribe");
  });

  it("previews five phases, never the error", () => {
    expect(PREVIEW_CYCLE.map((p) => [p.state, p.ms])).toEqual([
      ["idle", 1500],
      ["listening", 2700],
      ["transcribing", 1500],
      ["polishing", 1400],
      ["done", 2400],
    ]);
  });
});
