import { describe, expect, it } from "vitest";
import { canContinue, trimmedName, withName } from "./name-rules.ts";

describe("the onboarding's name", () => {
  it.each([
    ["", false],
    ["   ", false],
    ["\t\n", false],
    ["Ana", true],
    ["  Ana  ", true],
  ])("%j may continue: %s", (typed, ok) => expect(canContinue(typed)).toBe(ok));

  it("is used without the blanks around it, keeping the inner one", () => {
    expect(trimmedName("  Mary Ann ")).toBe("Mary Ann");
    expect(withName("Nice to meet you", "  Mary Ann ", ".")).toBe("Nice to meet you, Mary Ann.");
    expect(withName("Nice to meet you", "  ", ".")).toBe("Nice to meet you.");
    expect(withName("You’re all set", "Ana", "!")).toBe("You’re all set, Ana!");
  });
});
