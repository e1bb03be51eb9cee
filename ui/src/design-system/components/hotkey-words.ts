// What the pages tell the user about the hotkey: how to use it, or why it does nothing.
import { hotkeyLabel } from "./shortcut-keys.ts";

// A sentence with the hotkey in it: the text before the key caps, the caps, the text after.
export interface HotkeyWords {
  before: string;
  keys: string;
  after: string;
}

export function wordsText(words: HotkeyWords): string {
  return words.before + words.keys + words.after;
}

// Toggle starts with one press and stops with the next; every other mode is held while speaking.
export function hotkeyVerb(triggerMode: string): "Hold" | "Press" {
  return triggerMode === "Toggle" ? "Press" : "Hold";
}

// A hint that tells the user to use the hotkey: "Hold ⌥ Space" followed by after.
export function hotkeyHint(accelerator: string, triggerMode: string, after: string): HotkeyWords {
  return { before: `${hotkeyVerb(triggerMode)} `, keys: hotkeyLabel(accelerator), after };
}

// The line hotkey_status answers for a text the core could not read as a shortcut.
const UNREADABLE = "[hotkey] invalid accelerator:";

// Why the hotkey does nothing, in plain words, from the line hotkey_status answers. A refused
// registration is told as taken: on a desktop that is what refuses a combination the keyboard has
// (and the shortcut field records only keys the keyboard has).
export function hotkeyFailureWords(accelerator: string, status: string): HotkeyWords {
  const keys = hotkeyLabel(accelerator);
  if (status.startsWith(UNREADABLE)) return { before: "", keys, after: " is not a shortcut Velto can use. Choose another shortcut." };
  return {
    before: "",
    keys,
    after: " is taken by another program — often the desktop’s own window menu — so it can’t start a dictation. Choose another shortcut.",
  };
}
