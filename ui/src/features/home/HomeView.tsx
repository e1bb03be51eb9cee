import { useState } from "react";
import { OutlineButton } from "../../design-system/components/buttons.tsx";
import { HotkeyText } from "../../design-system/components/HotkeyText.tsx";
import { hotkeyFailureWords, hotkeyHint, wordsText } from "../../design-system/components/hotkey-words.ts";
import { Icon } from "../../design-system/components/Icon.tsx";
import { useHotkeyFailure } from "../../design-system/services/hotkey-status.ts";
import { CARD_SURFACE, CHIP_SURFACE, DIVIDER } from "../../design-system/styles/surfaces.ts";
import { EmptyState } from "./EmptyState.tsx";
import { greetingLine } from "./greeting.ts";
import { HistoryRow } from "./HistoryRow.tsx";
import { relativeTime } from "./relative-time.ts";
import { filterRows, type Row } from "./search.ts";
import { StatCard } from "./StatCard.tsx";
import { computeStats } from "./stats.ts";
import { useHistory } from "./use-history.ts";

const BOLD = { color: "var(--ink-soft)", fontWeight: 600 } as const;

// A column that takes the height left in its own column.
const FILL_COLUMN = { flex: 1, minHeight: 0, display: "flex", flexDirection: "column" } as const;

const INSET = { ...FILL_COLUMN, gap: "calc(20px * var(--dsc))", padding: "calc(26px * var(--dsc)) 28px" } as const;

const START = " anywhere and start talking — your transcripts will appear here.";
const START_AFTER_FAILURE = "Choose another shortcut, then start talking — your transcripts will appear here.";

export interface HomeViewProps {
  userName: string;
  hotkey: string;
  triggerMode: string;
  // Opens the settings at the shortcut field.
  onChooseShortcut: () => void;
}

// Greeting, the four figures and the recent dictations. While the hotkey cannot be registered,
// the view says so where it would tell the user to press it.
export function HomeView({ userName, hotkey, triggerMode, onChooseShortcut }: HomeViewProps) {
  const entries = useHistory();
  const failure = useHotkeyFailure();
  const [query, setQuery] = useState("");
  // Until the history has been read, only the view's inset area: no zeros, no empty state.
  if (!entries) return <div data-view="home" style={INSET} />;
  const stats = computeStats(entries);
  const now = new Date();
  const rows: Row[] = entries.map((e) => ({ src: e.source, txt: e.text, t: relativeTime(e.created_at), wpm: e.wpm, dur: e.duration }));
  const shown = filterRows(rows, query);
  const today = stats.wordsToday.toLocaleString();

  return (
    <div data-view="home" style={INSET}>
      <div>
        <div data-greeting style={{ fontSize: 22, fontWeight: 600, color: "var(--ink)", letterSpacing: "-0.02em" }}>
          {greetingLine(now.getHours(), userName)}
        </div>
        {failure ? (
          <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 6 }}>
            <div role="alert" data-hotkey-failure style={{ flex: 1, fontSize: 13.5, lineHeight: 1.45, color: "var(--err, #e06c5a)" }}>
              <HotkeyText words={hotkeyFailureWords(hotkey, failure)} keysColor="inherit" />
            </div>
            <OutlineButton onClick={onChooseShortcut}>Choose another shortcut</OutlineButton>
          </div>
        ) : (
          <div data-sentence style={{ fontSize: 13.5, color: "var(--ink-faint)", marginTop: 2 }}>
            {stats.wordsToday > 0 ? (
              <>
                You’ve spoken <b style={BOLD}>{today} words</b> today — about {stats.minutesSaved} minutes of typing saved.
              </>
            ) : (
              <HotkeyText words={hotkeyHint(hotkey, triggerMode, " anywhere to turn speech into text.")} />
            )}
          </div>
        )}
      </div>
      <div style={{ display: "flex", gap: 12 }}>
        <StatCard value={today} unit="words" label="Dictated today" />
        <StatCard value={String(stats.avgWpm)} unit="wpm" label="Average pace" />
        <StatCard value={String(stats.minutesSaved)} unit="min" label="Time saved" />
        <StatCard value={String(stats.streak)} unit="days" label="Current streak" />
      </div>
      <div style={{ ...FILL_COLUMN, ...CARD_SURFACE, overflow: "hidden" }}>
        <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "14px 16px", borderBottom: DIVIDER }}>
          <span style={{ fontSize: 13.5, fontWeight: 600, color: "var(--ink)" }}>Recent dictations</span>
          <label
            style={{
              marginLeft: "auto",
              height: 28,
              padding: "0 10px",
              ...CHIP_SURFACE,
              color: "var(--ink-faint)",
              display: "flex",
              alignItems: "center",
              gap: 7,
            }}
          >
            <Icon.search size={13} />
            <input
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Search transcripts"
              spellCheck={false}
              autoCapitalize="off"
              autoCorrect="off"
              style={{
                width: 140,
                border: "none",
                background: "transparent",
                outline: "none",
                fontSize: 12,
                fontFamily: "var(--font-ui)",
                color: "var(--ink)",
                padding: 0,
              }}
            />
          </label>
        </div>
        {shown.length === 0 ? (
          <EmptyState query={query} startText={failure ? START_AFTER_FAILURE : wordsText(hotkeyHint(hotkey, triggerMode, START))} />
        ) : (
          <div data-list style={{ flex: 1, minHeight: 0, overflowY: "auto", padding: 6 }}>
            {shown.map((r, i) => (
              <HistoryRow key={`${i}:${r.txt}`} r={r} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
