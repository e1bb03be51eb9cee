import { useEffect, useState } from "react";
import type { DictationState } from "../../design-system/types.ts";

// Whole seconds since listening began; 0 in every other state.
export function useElapsedSeconds(state: DictationState): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (state !== "listening") return;
    const start = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - start) / 1000)), 500);
    // Back to 0 as listening ends, so the next listening counts from 0 at once.
    return () => {
      clearInterval(timer);
      setSeconds(0);
    };
  }, [state]);
  return state === "listening" ? seconds : 0;
}
