import { useEffect, useRef } from "react";
import { listenEvent, type Unsubscribe } from "./shell.ts";

// The value of the latest render, for callbacks that outlive the render that made them.
export function useLatest<T>(value: T): { readonly current: T } {
  const latest = useRef(value);
  useEffect(() => {
    latest.current = value;
  });
  return latest;
}

// Calls handler with each payload of the core's event while the component is mounted and
// enabled. The subscription ends on unmount (or when disabled), one that is made after that
// ends at once, and no payload reaches a component that is gone. The handler of the latest
// render is the one called, so it may use the component's current values.
export function useCoreEvent<T = unknown>(event: string, handler: (payload: T) => void, enabled = true): void {
  const latest = useLatest(handler);
  useEffect(() => {
    if (!enabled) return;
    let gone = false;
    let stop: Unsubscribe | null = null;
    listenEvent<T>(event, (payload) => {
      if (!gone) latest.current(payload);
    }).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [event, enabled, latest]);
}
