import type { CSSProperties } from "react";
import { HAIRLINE } from "../../design-system/styles/surfaces.ts";

// Pill and bar: a light tint over the window's own backdrop (OS frost), or a blurred
// surface of the page's own. Filling the window drops the shadow.
export function surfaceStyle(osFrost: boolean, fill: boolean, shadow = "var(--shadow)"): CSSProperties {
  if (osFrost) {
    return {
      background: "color-mix(in oklch, var(--surface) 26%, transparent)",
      border: "0.5px solid color-mix(in oklch, var(--line) 55%, transparent)",
    };
  }
  return {
    background: "color-mix(in oklch, var(--surface) 82%, transparent)",
    backdropFilter: "blur(20px) saturate(140%)",
    WebkitBackdropFilter: "blur(20px) saturate(140%)",
    border: HAIRLINE,
    boxShadow: fill ? undefined : shadow,
  };
}
