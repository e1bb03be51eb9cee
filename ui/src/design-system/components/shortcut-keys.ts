// Turning key presses into hotkey text, and hotkey text into key caps.

export const MODIFIER_GLYPHS: Readonly<Record<string, string>> = Object.freeze({
  alt: "⌥",
  option: "⌥",
  cmd: "⌘",
  command: "⌘",
  super: "⌘",
  meta: "⌘",
  ctrl: "⌃",
  control: "⌃",
  shift: "⇧",
});

const NAMED_KEYS: Readonly<Record<string, string>> = {
  Space: "Space",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Enter: "Enter",
  Tab: "Tab",
  Backslash: "\\",
  Minus: "-",
  Equal: "=",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  BracketLeft: "[",
  BracketRight: "]",
};

// The key name the global-shortcut facility reads for a physical key code, or null for keys
// that cannot end a hotkey (modifiers, Escape, the keypad, navigation keys...).
export function keyNameFromCode(code: string): string | null {
  if (Object.hasOwn(NAMED_KEYS, code)) return NAMED_KEYS[code];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  return null;
}

// How each part of a hotkey text is drawn on its key cap.
export function capsFor(accelerator: string): string[] {
  return accelerator.split("+").map((part) => {
    const lower = part.toLowerCase();
    return Object.hasOwn(MODIFIER_GLYPHS, lower) ? MODIFIER_GLYPHS[lower] : part;
  });
}

// The hotkey named in a sentence: its key caps in order, a blank between ("⌥ Space").
export function hotkeyLabel(accelerator: string): string {
  return capsFor(accelerator).join(" ");
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// The Super (Windows) key itself. WebKitGTK names it "Super" with the code "OSLeft" or "OSRight"
// and sets no metaKey on the keys pressed while it is held, so the recording follows its own
// key-down and key-up; other engines say "Meta".
export function isSuperKey(e: { key: string; code: string }): boolean {
  return e.key === "Super" || e.key === "Meta" || e.key === "OS" || /^(OS|Meta)(Left|Right)$/.test(e.code);
}

export type CaptureOutcome = { kind: "cancel" } | { kind: "record"; hotkey: string } | { kind: "ignore" };

// One key press while recording: Escape cancels, a named key with a modifier records, anything
// else is ignored. Modifiers are written in a fixed order, not the order they were pressed in.
// superHeld: the Super key is down by its own key events, whatever the event's metaKey says.
export function captureKey(e: KeyPress, superHeld = false): CaptureOutcome {
  if (e.key === "Escape") return { kind: "cancel" };
  const name = keyNameFromCode(e.code);
  const mods: string[] = [];
  if (e.ctrlKey) mods.push("Control");
  if (e.altKey) mods.push("Alt");
  if (e.shiftKey) mods.push("Shift");
  if (e.metaKey || superHeld) mods.push("Super");
  if (!name || mods.length === 0) return { kind: "ignore" };
  return { kind: "record", hotkey: [...mods, name].join("+") };
}
