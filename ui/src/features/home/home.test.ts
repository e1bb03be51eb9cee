import { describe, expect, it } from "vitest";
import type { Entry } from "../../design-system/types.ts";
import { greetingLine, greetingText } from "./greeting.ts";
import { relativeTime } from "./relative-time.ts";
import { filterRows, type Row } from "./search.ts";
import { computeStats } from "./stats.ts";

// Noon keeps every "days ago" on its own calendar day whatever the time zone.
const NOW = new Date(2025, 2, 12, 12, 0, 0);
const at = (daysAgo: number, hour = 10) => new Date(NOW.getFullYear(), NOW.getMonth(), NOW.getDate() - daysAgo, hour).getTime() / 1000;
const entry = (created_at: number, words = 10, wpm = 100): Entry => ({
  text: "t",
  words,
  source: "Dictation",
  wpm,
  duration: "0:07",
  created_at,
});

describe("computeStats", () => {
  it("is all zero without entries", () => {
    expect(computeStats([], NOW)).toEqual({ wordsToday: 0, avgWpm: 0, minutesSaved: 0, streak: 0 });
  });

  it("counts yesterday's entries in pace and time saved but not today or the streak", () => {
    expect(computeStats([entry(at(1), 80, 90), entry(at(1, 23), 40, 121)], NOW)).toEqual({
      wordsToday: 0,
      avgWpm: 106, // 105.5 rounds up
      minutesSaved: 3,
      streak: 0,
    });
  });

  it("counts the streak back from today to the first missing day", () => {
    const s = computeStats([entry(at(0, 0)), entry(at(1)), entry(at(3))], NOW);
    expect(s.streak).toBe(2);
    expect(s.wordsToday).toBe(10);
    expect(computeStats([entry(at(1)), entry(at(2))], NOW).streak).toBe(0);
  });

  it.each([
    [100, 3],
    [99, 2],
    [19, 0],
    [20, 1],
  ])("%i words save %i minutes", (words, minutes) => {
    expect(computeStats([entry(at(5), words)], NOW).minutesSaved).toBe(minutes);
  });
});

describe("relativeTime", () => {
  const now = 1_000_000;
  it.each([
    [-50, "just now"],
    [0, "just now"],
    [59.9, "just now"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86399, "23h ago"],
    [86400, "Yesterday"],
    [172799, "Yesterday"],
    [172800, "2d ago"],
    [864000, "10d ago"],
  ])("an age of %d s reads %s", (age, text) => expect(relativeTime(now - age, now)).toBe(text));
});

describe("greeting", () => {
  it.each([
    [0, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
    [23, "Good evening"],
  ])("hour %i says %s", (hour, text) => expect(greetingText(hour)).toBe(text));

  it("adds the name only when there is one", () => {
    expect(greetingLine(9, "Ana")).toBe("Good morning, Ana");
    expect(greetingLine(9, "")).toBe("Good morning");
  });
});

describe("search", () => {
  const rows: Row[] = ["Meeting notes for Monday", "buy milk", "the MEETING moved"].map((txt) => ({
    src: "Dictation",
    txt,
    t: "just now",
    wpm: 100,
    dur: "0:07",
  }));
  it("matches the trimmed query in any case against the text only, in order", () => {
    expect(filterRows(rows, "  MEETING ").map((r) => r.txt)).toEqual(["Meeting notes for Monday", "the MEETING moved"]);
    expect(filterRows(rows, "   ")).toHaveLength(3);
    expect(filterRows(rows, "dictation")).toHaveLength(0);
    expect(filterRows(rows, "just")).toHaveLength(0);
  });
});
