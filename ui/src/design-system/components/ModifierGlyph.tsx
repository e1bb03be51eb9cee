// The modifier symbols drawn as lines at the key cap's own size: the caps' monospace face has no
// ⌃ ⇧ ⌥ ⌘, and a fallback face draws them at its own, much smaller, size.
import type { ReactNode } from "react";

const SHAPES: Readonly<Record<string, ReactNode>> = {
  "⌃": <path d="M3.5 10.5L8 5.5l4.5 5" />,
  "⇧": <path d="M8 2.5l5.5 6h-3v5h-5v-5h-3z" />,
  "⌥": <path d="M2 4.5h3.5l5 7.5H14M9.5 4.5H14" />,
  "⌘": <path d="M6 5a1.5 1.5 0 1 0-1.5 1.5h7A1.5 1.5 0 1 0 10 5v6a1.5 1.5 0 1 0 1.5-1.5h-7A1.5 1.5 0 1 0 6 11z" />,
};

export function isModifierGlyph(cap: string): boolean {
  return Object.hasOwn(SHAPES, cap);
}

// The symbol one em square, on the text's line; the character stays in the text for reading.
export function ModifierGlyph({ glyph }: { glyph: string }) {
  return (
    <>
      <svg
        data-glyph={glyph}
        viewBox="0 0 16 16"
        width="1.15em"
        height="1.15em"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        style={{ display: "inline-block", verticalAlign: "-0.2em" }}
      >
        {SHAPES[glyph]}
      </svg>
      <span style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clipPath: "inset(50%)", whiteSpace: "nowrap" }}>{glyph}</span>
    </>
  );
}

const GLYPH_RUNS = new RegExp(`([${Object.keys(SHAPES).join("")}])`, "u");

// A text with every modifier symbol in it drawn as its shape, as the key caps draw it.
export function GlyphText({ text }: { text: string }) {
  return <>{text.split(GLYPH_RUNS).map((part, i) => (i % 2 === 1 ? <ModifierGlyph key={i} glyph={part} /> : part))}</>;
}
