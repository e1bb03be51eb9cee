// The main window paints without the GPU: every frame of a running animation costs the web
// process, the shell and the X server some 10-15 ms of CPU together, however little moved (a
// 4x4 pixel change costs as much in a bare GTK+WebKit window). The page's endless animations
// (the resting and the decorative waveforms, the rings of the last onboarding step) are
// decoration that nobody watches frame by frame, so each is held paused and moved on to where
// it would be now, PACE_HZ times a second: the same keyframes, easing and delays, drawn once a
// second instead of sixty times. Finite animations and transitions (a fade, a pop, a switch's
// knob) run as they are. While the root carries data-away (pause-while-away.ts) the page's clock
// stands still and nothing is moved. A page with no endless animation (the home view, the
// overlay at rest) is not woken at all: the beat stops until a CSS animation starts again.

export const PACE_HZ = 1;

export interface PacedDocument {
  documentElement: Element;
  getAnimations(): Animation[];
}

export interface PacerClock {
  now(): number;
  every(ms: number, tick: () => void): () => void;
  onAwayChange(root: Element, changed: () => void): void;
  onAnimationStart(started: () => void): void;
}

const realClock: PacerClock = {
  now: () => performance.now(),
  every: (ms, tick) => {
    const id = setInterval(tick, ms);
    return () => clearInterval(id);
  },
  onAwayChange: (root, changed) => new MutationObserver(changed).observe(root, { attributes: true, attributeFilter: ["data-away"] }),
  onAnimationStart: (started) => document.addEventListener("animationstart", started, true),
};

// CSS animations carry their keyframes' name; transitions and script animations do not.
function endless(a: Animation): boolean {
  return "animationName" in a && a.effect?.getTiming().iterations === Infinity;
}

export function paceEndlessAnimations(doc: PacedDocument = document, hz = PACE_HZ, clock: PacerClock = realClock): void {
  // The page's own time, which runs only while someone watches; each animation keeps the
  // offset between its time and that clock from the moment it was taken over.
  let shown = 0;
  let last = clock.now();
  const offsets = new WeakMap<Animation, number>();
  let stop: (() => void) | undefined;

  // Whether the tick found an endless animation to move.
  const tick = (): boolean => {
    const now = clock.now();
    shown += now - last;
    last = now;
    let found = false;
    for (const a of doc.getAnimations()) {
      if (!endless(a)) continue;
      found = true;
      let offset = offsets.get(a);
      if (offset === undefined) {
        offset = Number(a.currentTime ?? 0) - shown;
        offsets.set(a, offset);
        a.pause();
        // Paused on the document's timeline, WebKit still beats its display clock some fifty
        // times a second, each beat a message between its processes; off any timeline the
        // animation is drawn only where this sets its time.
        a.timeline = null;
      }
      a.currentTime = offset + shown;
    }
    return found;
  };

  const halt = () => {
    stop?.();
    stop = undefined;
  };
  const beat = () => {
    if (!tick()) halt();
  };
  const follow = () => {
    const away = doc.documentElement.hasAttribute("data-away");
    if (away && stop) {
      tick();
      halt();
    } else if (!away && !stop) {
      last = clock.now();
      if (tick()) stop = clock.every(1000 / hz, beat);
    }
  };
  clock.onAwayChange(doc.documentElement, follow);
  // A new animation is taken over at once, not a beat later at sixty frames a second.
  clock.onAnimationStart(() => {
    if (stop && !doc.documentElement.hasAttribute("data-away")) tick();
    else follow();
  });
  follow();
}
