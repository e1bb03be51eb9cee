import type { Entry } from "../../design-system/types.ts";

export interface Stats {
  wordsToday: number;
  avgWpm: number;
  minutesSaved: number;
  streak: number;
}

// Typing speed the saved time is counted against, in words per minute.
const TYPING_WPM = 40;

function dayKey(d: Date): string {
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

export function computeStats(entries: readonly Entry[], now: Date = new Date()): Stats {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() / 1000;
  let wordsToday = 0;
  let words = 0;
  let wpm = 0;
  const days = new Set<string>();
  for (const e of entries) {
    if (e.created_at >= midnight) wordsToday += e.words;
    words += e.words;
    wpm += e.wpm;
    days.add(dayKey(new Date(e.created_at * 1000)));
  }
  let streak = 0;
  // Stepping back by calendar day, not by 24 hours, keeps daylight-saving days whole.
  for (const d = new Date(now.getFullYear(), now.getMonth(), now.getDate()); days.has(dayKey(d)); d.setDate(d.getDate() - 1)) {
    streak++;
  }
  return {
    wordsToday,
    avgWpm: entries.length ? Math.round(wpm / entries.length) : 0,
    minutesSaved: Math.round(words / TYPING_WPM),
    streak,
  };
}
