import { useEffect, useState } from "react";
import type { DictationState } from "../../design-system/types.ts";

// Whole seconds since listening began; 0 in every other state.
export function useElapsedSeconds(state: DictationState): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (state !== "listening") return;
    const start = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - start) / 1000)), 500);
    return () => clearInterval(timer);
  }, [state]);
  return state === "listening" ? seconds : 0;
}
