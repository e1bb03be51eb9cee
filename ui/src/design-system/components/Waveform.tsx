// A row of bars: animated on their own, or following the levels the caller feeds.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { BAR_TABLE } from "./bar-table.ts";
import type { LevelFeed } from "./level-feed.ts";

export interface WaveformProps {
  active?: boolean;
  bars?: number;
  height?: number;
  width?: number;
  gap?: number;
  color?: string;
  round?: boolean;
  levels?: readonly number[];
  // Whether bars driven by levels glide to each new level; without, each level is drawn as it comes.
  glide?: boolean;
  // Later levels of the same count as levels, drawn straight onto the bars without a render.
  feed?: LevelFeed;
  style?: CSSProperties;
}

// The resting waveform moves in beats shared by every bar: ten steps over each half of its
// 3.4 s swing, every delay a whole number of beats. Between beats nothing changes, so the page
// is drawn about six times a second instead of every frame; the steps are a quarter pixel high
// at the sizes it is drawn.
export const IDLE_BEAT_S = 0.17;

export function idleAnimation(delay: number): string {
  const beats = Math.round(delay / IDLE_BEAT_S);
  return `tb-wf-idle 3.4s steps(10) ${Number((beats * IDLE_BEAT_S).toFixed(2))}s infinite`;
}

// The scale bar i rests at; levels are clamped so silence still shows a stub.
export function barScale(i: number, active: boolean, levels?: readonly number[]): number {
  const level = levels && i < levels.length ? levels[i] : undefined;
  if (level !== undefined) return Math.min(1, Math.max(0.12, level));
  return active ? BAR_TABLE[i % 48].base : 0.2;
}

export function Waveform({
  active = true,
  bars = 24,
  height = 30,
  width = 3,
  gap = 3,
  color = "currentColor",
  round = true,
  levels,
  glide = true,
  feed,
  style,
}: WaveformProps) {
  const row = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (!feed) return;
    const draw = (live: readonly number[]) => {
      const spans = row.current?.children;
      if (!spans) return;
      const n = Math.min(spans.length, live.length);
      for (let i = 0; i < n; i++) (spans[i] as HTMLElement).style.transform = `scaleY(${barScale(i, active, live)})`;
    };
    draw(feed.current());
    return feed.subscribe(draw);
  }, [feed, active, bars]);
  const items = [];
  for (let i = 0; i < bars; i++) {
    const entry = BAR_TABLE[i % 48];
    const driven = levels !== undefined && i < levels.length;
    const bar: CSSProperties & Record<"--b", number> = {
      "--b": entry.base,
      display: "block",
      width,
      height: "100%",
      background: color,
      borderRadius: round ? width : 1,
      transform: `scaleY(${barScale(i, active, levels)})`,
      transformOrigin: "center",
      flexShrink: 0,
    };
    if (driven) {
      if (glide) bar.transition = "transform 0.06s linear";
    } else if (active) {
      bar.animation = `tb-wf ${entry.dur}s ease-in-out ${entry.delay}s infinite`;
    } else {
      bar.animation = idleAnimation(entry.delay);
    }
    items.push(<span key={i} data-bar={i} style={bar} />);
  }
  // Contained: a bar's new scale lays out and repaints the row alone, never the page around it.
  return (
    <div ref={row} style={{ display: "flex", alignItems: "center", gap, height, contain: "layout paint style", ...style }} aria-hidden="true">
      {items}
    </div>
  );
}
