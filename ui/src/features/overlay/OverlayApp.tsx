import { useState } from "react";
import { DEFAULT_CONFIG, useSettings } from "../../design-system/services/config.ts";
import { isDesktop } from "../../design-system/services/shell.ts";
import type { DictationState } from "../../design-system/types.ts";
import { formatElapsed } from "./format-elapsed.ts";
import { Indicator } from "./Indicator.tsx";
import { idleMeta, STATE_META } from "./state-meta.ts";
import type { DictationResult } from "./use-dictation-events.ts";
import { useDictationEvents } from "./use-dictation-events.ts";
import { useElapsedSeconds } from "./use-elapsed-seconds.ts";

export interface OverlayAppProps {
  // A non-empty "shape" query parameter: fixes the shape and reads no settings.
  shapeParam: string | null;
  // Whether the user agent names a system whose window backdrop the pill and bar let through.
  osBackdrop: boolean;
}

export function rightOverride(state: DictationState, seconds: number, result: DictationResult | null): string | null {
  if (state === "listening") return formatElapsed(seconds);
  if (state === "done" && result) return `${result.words} wds`;
  return null;
}

// What the overlay reads of the settings: its shape, and the hotkey and trigger mode that idle names.
interface OverlaySettings {
  shape: string;
  hotkey: string;
  triggerMode: string;
}

function useOverlaySettings(shapeParam: string | null): OverlaySettings {
  const [settings, setSettings] = useState<OverlaySettings>({
    shape: shapeParam || "pill",
    hotkey: DEFAULT_CONFIG.hotkey,
    triggerMode: DEFAULT_CONFIG.triggerMode,
  });
  useSettings((config) => {
    setSettings({ shape: config.overlayShape, hotkey: config.hotkey, triggerMode: config.triggerMode });
  }, !shapeParam);
  return settings;
}

export function OverlayApp({ shapeParam, osBackdrop }: OverlayAppProps) {
  const { shape, hotkey, triggerMode } = useOverlaySettings(shapeParam);
  const { state, levels, feed, result, error } = useDictationEvents();
  const seconds = useElapsedSeconds(state);
  const fill = isDesktop && (shape === "pill" || shape === "bar");
  const osFrost = fill && osBackdrop;
  const idle = state === "idle";
  const idleTexts = idleMeta(hotkey, triggerMode);
  return (
    <div
      data-frame
      style={{
        width: "100%",
        height: "100vh",
        display: "flex",
        alignItems: fill ? "stretch" : "center",
        justifyContent: fill ? "stretch" : "center",
        padding: fill || shape === "bar" ? 0 : 8,
        opacity: idle ? 0 : 1,
        transform: idle ? "scale(0.96)" : "scale(1)",
        transformOrigin: "bottom center",
        transition: "opacity 0.2s ease, transform 0.2s ease",
      }}
    >
      <Indicator
        shape={shape}
        state={state}
        levels={levels}
        feed={feed}
        label={idle ? idleTexts.label : STATE_META[state].label}
        override={idle ? idleTexts.right : rightOverride(state, seconds, result)}
        fill={fill}
        osFrost={osFrost}
        error={error}
        width={280}
      />
    </div>
  );
}
