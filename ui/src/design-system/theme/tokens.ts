// The design tokens: palettes, font stacks, density factors and the default appearance.
import type { ThemePrefs } from "../types.ts";

export type Palette = Readonly<Record<string, string>>;

export const PALETTES: Readonly<{ light: Palette; dark: Palette }> = Object.freeze({
  light: Object.freeze({
    "--bg": "oklch(0.968 0.004 80)",
    "--surface": "oklch(0.997 0.0015 80)",
    "--surface-2": "oklch(0.962 0.005 80)",
    "--surface-3": "oklch(0.94 0.006 80)",
    "--ink": "oklch(0.245 0.008 70)",
    "--ink-soft": "oklch(0.47 0.008 70)",
    "--ink-faint": "oklch(0.64 0.006 70)",
    "--line": "oklch(0.905 0.005 75)",
    "--line-soft": "oklch(0.93 0.004 75)",
    "--accent": "oklch(0.60 0.13 248)",
    "--accent-soft": "oklch(0.60 0.13 248 / 0.12)",
    "--ok": "oklch(0.58 0.11 155)",
    "--shadow": "0 1px 2px rgba(40,34,26,0.05), 0 12px 34px rgba(40,34,26,0.10)",
    "--shadow-sm": "0 1px 2px rgba(40,34,26,0.06), 0 4px 14px rgba(40,34,26,0.07)",
  }),
  dark: Object.freeze({
    "--bg": "oklch(0.175 0.006 70)",
    "--surface": "oklch(0.215 0.007 70)",
    "--surface-2": "oklch(0.255 0.008 70)",
    "--surface-3": "oklch(0.30 0.009 70)",
    "--ink": "oklch(0.945 0.004 85)",
    "--ink-soft": "oklch(0.74 0.006 85)",
    "--ink-faint": "oklch(0.56 0.007 80)",
    "--line": "oklch(0.33 0.009 70)",
    "--line-soft": "oklch(0.28 0.008 70)",
    "--accent": "oklch(0.74 0.12 246)",
    "--accent-soft": "oklch(0.74 0.12 246 / 0.16)",
    "--ok": "oklch(0.74 0.12 158)",
    "--shadow": "0 1px 2px rgba(0,0,0,0.4), 0 18px 48px rgba(0,0,0,0.5)",
    "--shadow-sm": "0 1px 2px rgba(0,0,0,0.4), 0 6px 18px rgba(0,0,0,0.4)",
  }),
});

export interface FontPairing {
  ui: string;
  display: string;
}

const HANKEN = '"Hanken Grotesk", system-ui, sans-serif';

export const FONT_PAIRINGS: Readonly<Record<string, FontPairing>> = Object.freeze({
  Clean: Object.freeze({ ui: HANKEN, display: HANKEN }),
  Editorial: Object.freeze({ ui: HANKEN, display: '"Newsreader", Georgia, serif' }),
  Geometric: Object.freeze({
    ui: '"Schibsted Grotesk", system-ui, sans-serif',
    display: '"Schibsted Grotesk", system-ui, sans-serif',
  }),
});

export const MONO_STACK = '"Spline Sans Mono", ui-monospace, monospace';

export const DENSITY_SCALE: Readonly<Record<string, number>> = Object.freeze({
  Compact: 0.85,
  Regular: 1,
  Comfy: 1.16,
});

export const DEFAULT_THEME: Readonly<ThemePrefs> = Object.freeze({
  productName: "Velto",
  dark: false,
  fontPairing: "Clean",
  radius: 16,
  density: "Regular",
});

// The error colour has no token of its own; --error may override it.
export const ERROR_COLOR = "var(--error, #e05252)";
