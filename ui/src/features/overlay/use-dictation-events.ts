import { useCallback, useEffect, useRef, useState } from "react";
import { createLevelFeed, type LevelFeed } from "../../design-system/components/level-feed.ts";
import { isDesktop } from "../../design-system/services/shell.ts";
import { useCoreEvent } from "../../design-system/services/use-core-event.ts";
import type { DictationState } from "../../design-system/types.ts";
import { PREVIEW_CYCLE } from "./state-meta.ts";

export interface DictationResult {
  text: string;
  words: number;
}

export interface DictationView {
  state: DictationState;
  levels: readonly number[];
  result: DictationResult | null;
  error: string | null;
}

const INITIAL: DictationView = { state: "idle", levels: [], result: null, error: null };

// A new phase: listening starts a fresh dictation; every later phase drops the levels.
export function applyState(view: DictationView, state: DictationState): DictationView {
  if (state === "listening") return { ...view, state, result: null, error: null };
  return { ...view, state, levels: [] };
}

// New levels; the same ones as held keep the view as it is, so silence draws nothing new.
export function applyLevels(view: DictationView, levels: readonly number[]): DictationView {
  if (levels.length === view.levels.length && levels.every((l, i) => l === view.levels[i])) return view;
  return { ...view, levels };
}

function useShellEvents(set: (f: (v: DictationView) => DictationView) => void, enabled: boolean) {
  useCoreEvent<DictationState>("dictation:state", (s) => set((v) => applyState(v, s)), enabled);
  useCoreEvent<number[]>("audio:levels", (levels) => set((v) => applyLevels(v, levels)), enabled);
  useCoreEvent<DictationResult>("dictation:result", (result) => set((v) => ({ ...v, result })), enabled);
  useCoreEvent<{ message?: string }>("dictation:error", (e) => set((v) => ({ ...v, error: e?.message ?? null })), enabled);
}

function usePreviewCycle(set: (f: (v: DictationView) => DictationView) => void, enabled: boolean) {
  const [step, setStep] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    set((v) => applyState(v, PREVIEW_CYCLE[step].state));
    const timer = setTimeout(() => setStep((step + 1) % PREVIEW_CYCLE.length), PREVIEW_CYCLE[step].ms);
    return () => clearTimeout(timer);
  }, [enabled, step, set]);
  const listening = enabled && PREVIEW_CYCLE[step].state === "listening";
  useEffect(() => {
    if (!listening) return;
    const timer = setInterval(() => set((v) => ({ ...v, levels: Array.from({ length: 22 }, () => 0.2 + Math.random() * 0.8) })), 90);
    return () => clearInterval(timer);
  }, [listening, set]);
}

// Whether next differs from view in its levels alone, of the same (non-zero) count: the bars
// the page draws stay the same bars, only their scale changes.
export function onlyNewLevels(view: DictationView, next: DictationView): boolean {
  return (
    next.state === view.state &&
    next.result === view.result &&
    next.error === view.error &&
    next.levels.length > 0 &&
    next.levels.length === view.levels.length
  );
}

// The held dictation state: from the core's events inside the shell, else the preview cycle.
// New levels of the count already drawn go through the feed to the bars alone; everything else
// renders the page.
export function useDictationEvents(): DictationView & { feed: LevelFeed } {
  const [, setView] = useState<DictationView>(INITIAL);
  const held = useRef<DictationView>(INITIAL);
  const [feed] = useState(() => createLevelFeed());
  const set = useCallback(
    (f: (v: DictationView) => DictationView) => {
      const view = held.current;
      const next = f(view);
      if (next === view) return;
      held.current = next;
      feed.publish(next.levels);
      if (!onlyNewLevels(view, next)) setView(next);
    },
    [feed],
  );
  useShellEvents(set, isDesktop);
  usePreviewCycle(set, !isDesktop);
  // eslint-disable-next-line react-hooks/refs -- on purpose: level-only changes skip the render and reach the bars by the feed
  return { ...held.current, feed };
}
