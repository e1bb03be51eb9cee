import { hotkeyVerb } from "../../design-system/components/hotkey-words.ts";
import { hotkeyLabel } from "../../design-system/components/shortcut-keys.ts";
import type { DictationState } from "../../design-system/types.ts";

export interface StateMeta {
  label: string | null;
  right: string | null;
}

export const STATE_META: Readonly<Record<DictationState, StateMeta>> = {
  idle: { label: "Hold to talk", right: "⌥ Space" },
  listening: { label: null, right: null },
  transcribing: { label: "Transcribing", right: "whisper" },
  polishing: { label: "Polishing", right: "auto-edit" },
  done: { label: "Inserted", right: "32 wds" },
  error: { label: "Couldn't transcribe", right: null },
};

// What idle says with the configured hotkey: "Press to talk" in Toggle mode, and the hotkey's caps.
// The table's idle row is what the defaults give.
export function idleMeta(hotkey: string, triggerMode: string): { label: string; right: string } {
  return { label: `${hotkeyVerb(triggerMode)} to talk`, right: hotkeyLabel(hotkey) };
}

// The preview outside the shell: each phase and how long it shows, in milliseconds.
export const PREVIEW_CYCLE: readonly { state: DictationState; ms: number }[] = [
  { state: "idle", ms: 1500 },
  { state: "listening", ms: 2700 },
  { state: "transcribing", ms: 1500 },
  { state: "polishing", ms: 1400 },
  { state: "done", ms: 2400 },
];

export const ERROR_TEXT_LIMIT = 40;

// What the error state says: the message's start, or the label when there is none.
export function errorText(message: string | null): string {
  return message ? message.slice(0, ERROR_TEXT_LIMIT) : (STATE_META.error.label as string);
}
