// Turns an appearance record into the document's custom properties.
import type { ThemePrefs } from "../types.ts";
import { DENSITY_SCALE, FONT_PAIRINGS, MONO_STACK, PALETTES } from "./tokens.ts";

const has = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function applyTheme(theme: ThemePrefs, el: HTMLElement = document.documentElement): void {
  const palette = theme.dark ? PALETTES.dark : PALETTES.light;
  for (const [name, value] of Object.entries(palette)) el.style.setProperty(name, value);

  const pairing = FONT_PAIRINGS[has(FONT_PAIRINGS, theme.fontPairing) ? theme.fontPairing : "Clean"];
  el.style.setProperty("--font-ui", pairing.ui);
  el.style.setProperty("--font-display", pairing.display);
  el.style.setProperty("--font-mono", MONO_STACK);

  // Math.round rounds halves upward, as the small radius wants.
  el.style.setProperty("--radius", `${theme.radius}px`);
  el.style.setProperty("--radius-sm", `${Math.max(4, Math.round(theme.radius * 0.62))}px`);

  const scale = has(DENSITY_SCALE, theme.density) ? DENSITY_SCALE[theme.density] : 1;
  el.style.setProperty("--dsc", String(scale));

  el.setAttribute("data-theme", theme.dark ? "dark" : "light");
}
