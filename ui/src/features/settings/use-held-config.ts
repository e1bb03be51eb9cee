import { useCallback, useEffect, useRef, useState } from "react";
import { getConfig, setConfig } from "../../design-system/services/config.ts";
import type { Config } from "../../design-system/types.ts";

// The record the view edits: loaded once when it opens, never refreshed from config:changed.
// A change is held at once and sent whole; a failed save keeps the new value on screen.
// saves counts the saves the core has answered, either way.
// save's promise settles once the core has answered.
export function useHeldConfig(): { held: Config | null; save: (change: Partial<Config>) => Promise<void>; saves: number } {
  const [held, setHeld] = useState<Config | null>(null);
  const [saves, setSaves] = useState(0);
  const heldRef = useRef<Config | null>(null);

  useEffect(() => {
    let gone = false;
    getConfig().then(
      (c) => {
        if (gone) return;
        heldRef.current = c;
        setHeld(c);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  const save = useCallback(async (change: Partial<Config>) => {
    const current = heldRef.current;
    if (!current) return;
    const next = { ...current, ...change };
    heldRef.current = next;
    setHeld(next);
    await setConfig(next)
      .catch(() => {})
      .finally(() => setSaves((n) => n + 1));
  }, []);

  return { held, save, saves };
}
