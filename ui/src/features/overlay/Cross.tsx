import type { CSSProperties } from "react";

// The error glyph: two crossed lines that pop in.
export function Cross({ size, style }: { size: number; style?: CSSProperties }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      style={style}
    >
      <path d="M18 6L6 18M6 6l12 12" />
    </svg>
  );
}
