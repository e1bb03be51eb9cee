// The fourteen line icons, and the line drawing in a 24 x 24 view box that each of them is.
import type { ReactNode } from "react";

export interface IconProps {
  size?: number;
  sw?: number;
  fill?: string;
}

export interface LineArtProps {
  size: number;
  sw: number;
  fill?: string;
  focusable?: "false";
  children: ReactNode;
}

// Lines in the current text colour: the icons, and the few glyphs that belong to one feature.
export function LineArt({ size, sw, fill = "none", focusable, children }: LineArtProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={fill}
      stroke="currentColor"
      strokeWidth={sw}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable={focusable}
    >
      {children}
    </svg>
  );
}

function svg(children: ReactNode, ownStroke = 1.6) {
  return function IconShape({ size = 18, sw, fill = "none" }: IconProps) {
    return (
      <LineArt size={size} sw={sw ?? ownStroke} fill={fill} focusable="false">
        {children}
      </LineArt>
    );
  };
}

export const Icon = {
  mic: svg(
    <>
      <rect x="9" y="2.5" width="6" height="12" rx="3" />
      <path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7" />
    </>,
  ),
  check: svg(<path d="M5 12.5l4.5 4.5L19 7" />, 2),
  sparkle: svg(<path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z" />),
  command: svg(<path d="M9 6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z" />),
  clock: svg(
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v5l3.5 2" />
    </>,
  ),
  globe: svg(
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c2.6 2.4 4 5.6 4 9s-1.4 6.6-4 9c-2.6-2.4-4-5.6-4-9s1.4-6.6 4-9z" />
    </>,
  ),
  sliders: svg(
    <>
      <path d="M5 8h9M18 8h1M5 16h1M10 16h9" />
      <circle cx="16" cy="8" r="2" />
      <circle cx="8" cy="16" r="2" />
    </>,
  ),
  chevron: svg(<path d="M6 9l6 6 6-6" />, 1.8),
  chip: svg(
    <>
      <rect x="6" y="6" width="12" height="12" rx="2.5" />
      <path d="M9.5 3v3M14.5 3v3M9.5 18v3M14.5 18v3M3 9.5h3M3 14.5h3M18 9.5h3M18 14.5h3" />
    </>,
  ),
  bolt: svg(<path d="M13 2L4 14h7l-1 8 9-12h-7z" />),
  keyboard: svg(
    <>
      <rect x="2.5" y="6" width="19" height="12" rx="2" />
      <path d="M6 9.5h.01M9.5 9.5h.01M13 9.5h.01M16.5 9.5h.01M6 13h.01M16.5 13h.01M9 13h6" />
    </>,
  ),
  search: svg(
    <>
      <circle cx="11" cy="11" r="6.5" />
      <path d="M20 20l-4-4" />
    </>,
  ),
  waveDot: svg(<path d="M4 12h2M9 7v10M14 4v16M19 9v6M22 12h0" />),
  shield: svg(<path d="M12 3l7 3v5c0 4.4-3 8-7 10-4-2-7-5.6-7-10V6z" />),
} as const;

export type IconKey = keyof typeof Icon;
