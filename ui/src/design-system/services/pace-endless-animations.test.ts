import { describe, expect, it } from "vitest";
import { paceEndlessAnimations, type PacerClock } from "./pace-endless-animations.ts";

// Animations as the page holds them: a CSS animation has a name, a transition does not.
function fakeAnimation(kind: "endless" | "once" | "transition", currentTime: number) {
  const a = {
    currentTime,
    paused: false,
    timeline: {} as object | null,
    effect: { getTiming: () => ({ iterations: kind === "endless" ? Infinity : 1 }) },
    pause() {
      a.paused = true;
    },
    ...(kind === "transition" ? {} : { animationName: "tb-wf" }),
  };
  return a;
}

function fakePage(animations: ReturnType<typeof fakeAnimation>[]) {
  const root = document.createElement("html");
  let time = 1000;
  let tick: (() => void) | undefined;
  let awayChanged = () => {};
  let started = () => {};
  const clock: PacerClock = {
    now: () => time,
    every: (_ms, t) => {
      tick = t;
      return () => (tick = undefined);
    },
    onAwayChange: (_root, changed) => (awayChanged = changed),
    onAnimationStart: (s) => (started = s),
  };
  const doc = { documentElement: root, getAnimations: () => animations as unknown as Animation[] };
  return {
    doc,
    clock,
    pass(ms: number) {
      time += ms;
      tick?.();
    },
    away(on: boolean) {
      root.toggleAttribute("data-away", on);
      awayChanged();
    },
    start(a: ReturnType<typeof fakeAnimation>) {
      animations.push(a);
      started();
    },
    ticking: () => tick !== undefined,
  };
}

describe("paceEndlessAnimations", () => {
  it("holds endless animations paused and moves them on with the page's time at each beat", () => {
    const wave = fakeAnimation("endless", 300);
    const pop = fakeAnimation("once", 40);
    const fade = fakeAnimation("transition", 10);
    const page = fakePage([wave, pop, fade]);
    paceEndlessAnimations(page.doc, 2, page.clock);
    expect(wave).toMatchObject({ paused: true, currentTime: 300, timeline: null });
    page.pass(500);
    expect(wave.currentTime).toBe(800);
    page.pass(500);
    expect(wave.currentTime).toBe(1300);
    // What runs to an end is left to run smoothly.
    expect(pop).toMatchObject({ paused: false, currentTime: 40, timeline: {} });
    expect(fade).toMatchObject({ paused: false, currentTime: 10, timeline: {} });
  });

  it("stands still while the window is away and goes on from there when it is back", () => {
    const wave = fakeAnimation("endless", 0);
    const page = fakePage([wave]);
    paceEndlessAnimations(page.doc, 2, page.clock);
    page.pass(500);
    page.away(true);
    expect(page.ticking()).toBe(false);
    page.pass(60_000);
    expect(wave.currentTime).toBe(500);
    page.away(false);
    expect(page.ticking()).toBe(true);
    page.pass(500);
    expect(wave.currentTime).toBe(1000);
  });

  it("takes over an animation that starts later at the time it has reached", () => {
    const animations = [fakeAnimation("endless", 0)];
    const page = fakePage(animations);
    paceEndlessAnimations(page.doc, 2, page.clock);
    page.pass(500);
    const ring = fakeAnimation("endless", 120);
    animations.push(ring);
    page.pass(500);
    expect(ring).toMatchObject({ paused: true, currentTime: 120 });
    page.pass(500);
    expect(ring.currentTime).toBe(620);
  });
});

describe("paceEndlessAnimations on a page without endless animations", () => {
  it("wakes for nothing until one starts, takes it over at once and sleeps again when it is gone", () => {
    const animations = [fakeAnimation("once", 40)];
    const page = fakePage(animations);
    paceEndlessAnimations(page.doc, 2, page.clock);
    expect(page.ticking()).toBe(false);
    page.pass(500);
    const ring = fakeAnimation("endless", 16);
    page.start(ring);
    expect(page.ticking()).toBe(true);
    expect(ring).toMatchObject({ paused: true, currentTime: 16 });
    page.pass(500);
    expect(ring.currentTime).toBe(516);
    animations.splice(animations.indexOf(ring), 1);
    page.pass(500);
    expect(page.ticking()).toBe(false);
  });

  it("takes over one that starts between beats at once", () => {
    const animations = [fakeAnimation("endless", 0)];
    const page = fakePage(animations);
    paceEndlessAnimations(page.doc, 2, page.clock);
    const dots = fakeAnimation("endless", 30);
    page.start(dots);
    expect(dots).toMatchObject({ paused: true, currentTime: 30 });
  });

  it("leaves one that starts while the window is away to the return", () => {
    const animations: ReturnType<typeof fakeAnimation>[] = [];
    const page = fakePage(animations);
    paceEndlessAnimations(page.doc, 2, page.clock);
    page.away(true);
    page.start(fakeAnimation("endless", 0));
    expect(page.ticking()).toBe(false);
    page.away(false);
    expect(page.ticking()).toBe(true);
  });
});
