import type { HotkeyWords } from "./hotkey-words.ts";
import { GlyphText } from "./ModifierGlyph.tsx";

// The sentence with its key caps in bold, in keysColor (the sentence's own colour with "inherit").
export function HotkeyText({ words, keysColor = "var(--ink-soft)" }: { words: HotkeyWords; keysColor?: string }) {
  return (
    <>
      {words.before}
      <b style={{ color: keysColor, fontWeight: 600, position: "relative" }}>
        <GlyphText text={words.keys} />
      </b>
      {words.after}
    </>
  );
}
