import { useEffect, useState } from "react";
import { invokeCommand, isDesktop, listenEvent } from "../../design-system/services/shell.ts";
import type { DictationState, Entry } from "../../design-system/types.ts";

// The history, loaded at mount, again on every finished dictation and on every window focus.
// Failures keep the list as it was; the last answer to arrive wins.
export function useHistory(): readonly Entry[] {
  const [entries, setEntries] = useState<readonly Entry[]>([]);
  useEffect(() => {
    if (!isDesktop) return;
    let gone = false;
    let stop: (() => void) | null = null;
    const load = () => invokeCommand<Entry[]>("get_history").then((list) => {
      if (!gone) setEntries(list);
    });
    load()
      .then(() => listenEvent<DictationState>("dictation:state", (s) => {
        if (s === "done") load().catch(() => {});
      }))
      .then((s) => (gone ? s() : (stop = s)))
      .catch(() => {});
    const onFocus = () => {
      load().catch(() => {});
    };
    window.addEventListener("focus", onFocus);
    return () => {
      gone = true;
      window.removeEventListener("focus", onFocus);
      stop?.();
    };
  }, []);
  return entries;
}
