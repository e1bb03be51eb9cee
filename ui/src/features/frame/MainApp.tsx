import { useCallback, useRef, useState } from "react";
import { setConfig, useSettings } from "../../design-system/services/config.ts";
import type { Config } from "../../design-system/types.ts";
import { Dashboard } from "./Dashboard.tsx";
import { onboardedRecord, replacesHeld } from "./held-record.ts";
import type { FrameViews } from "./views.ts";
import { WindowControls } from "./WindowControls.tsx";

// The main window's root: the onboarding until it is done, then the dashboard.
export function MainApp({ views }: { views: FrameViews }) {
  const [held, setHeld] = useState<Config | null>(null);
  const heldRef = useRef<Config | null>(null);
  const hold = useCallback((c: Config) => {
    heldRef.current = c;
    setHeld(c);
  }, []);

  useSettings((c, source) => {
    if (source === "load" || replacesHeld(heldRef.current, c)) hold(c);
  });

  const finish = useCallback(
    async (name: string, model: string) => {
      const current = heldRef.current;
      if (!current) return;
      const next = onboardedRecord(current, name, model);
      await setConfig(next);
      // The config:changed echo may have come first; both carry the same values.
      if (!heldRef.current?.onboarded) hold(next);
    },
    [hold],
  );

  // A shortcut recorded in the onboarding: held at once, so finishing saves it too.
  const rebind = useCallback(
    (hotkey: string) => {
      const current = heldRef.current;
      if (!current) return;
      const next = { ...current, hotkey };
      hold(next);
      setConfig(next).catch(() => {});
    },
    [hold],
  );

  if (!held) return null;
  if (!held.onboarded) {
    return (
      <views.Onboarding
        initialName={held.userName}
        onDone={finish}
        windowControls={<WindowControls />}
        hotkey={held.hotkey}
        triggerMode={held.triggerMode}
        onRebind={rebind}
      />
    );
  }
  return (
    <Dashboard productName={held.theme.productName} userName={held.userName} hotkey={held.hotkey} triggerMode={held.triggerMode} views={views} />
  );
}
