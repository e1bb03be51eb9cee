// Levels that change many times a second, carried to the bars that draw them without a render of
// the page: the holder publishes each new set, and every waveform fed by it writes its own bars'
// scale. Only the bars' transforms change, so nothing else of the page is styled, laid out or
// rendered again.

export type LevelListener = (levels: readonly number[]) => void;

export interface LevelFeed {
  current(): readonly number[];
  subscribe(listener: LevelListener): () => void;
}

export interface LevelSource extends LevelFeed {
  publish(levels: readonly number[]): void;
}

export function createLevelFeed(initial: readonly number[] = []): LevelSource {
  let levels = initial;
  const listeners = new Set<LevelListener>();
  return {
    current: () => levels,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publish(next) {
      if (next === levels) return;
      levels = next;
      for (const l of listeners) l(next);
    },
  };
}
