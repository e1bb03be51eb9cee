import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";
import { useCoreEvent } from "../../design-system/services/use-core-event.ts";
import type { DictationState, Entry } from "../../design-system/types.ts";

// The history, loaded at mount, again on every window focus and, once the first load has
// answered, on every finished dictation. Null until the first answer (a failed first load counts
// as an empty history), so that nobody is told of an empty history before it has been read.
// Later failures keep the list as it was; the last answer to arrive wins.
export function useHistory(): readonly Entry[] | null {
  const [entries, setEntries] = useState<readonly Entry[] | null>(isDesktop ? null : []);
  const [loaded, setLoaded] = useState(false);
  const mounted = useRef(false);
  const load = useCallback(
    () =>
      invokeCommand<Entry[]>("get_history").then((list) => {
        if (mounted.current) setEntries(list);
      }),
    [],
  );
  useEffect(() => {
    if (!isDesktop) return;
    mounted.current = true;
    load()
      .then(() => {
        if (mounted.current) setLoaded(true);
      })
      .catch(() => {
        if (mounted.current) setEntries((held) => held ?? []);
      });
    const onFocus = () => {
      load().catch(() => {});
    };
    window.addEventListener("focus", onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [load]);
  useCoreEvent<DictationState>(
    "dictation:state",
    (s) => {
      if (s === "done") load().catch(() => {});
    },
    loaded,
  );
  return entries;
}
