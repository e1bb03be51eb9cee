// The overlay window's page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../design-system/styles/stylesheet.ts";
import { installDesktopGuards } from "../design-system/services/guards.ts";
import { applyTheme } from "../design-system/theme/apply-theme.ts";
import { DEFAULT_THEME } from "../design-system/theme/tokens.ts";
import { paceEndlessAnimations } from "../design-system/services/pace-endless-animations.ts";
import { OVERLAY_PACE_HZ } from "../features/overlay/pace.ts";
import { OverlayApp } from "../features/overlay/OverlayApp.tsx";

installDesktopGuards();
const agent = typeof navigator !== "undefined" ? navigator.userAgent : "";
const osBackdrop = agent.includes("Mac") || agent.includes("Win");
applyTheme(DEFAULT_THEME);
document.documentElement.style.background = "transparent";
document.body.style.background = "transparent";
paceEndlessAnimations(document, OVERLAY_PACE_HZ);

const shapeParam = new URLSearchParams(location.search).get("shape") || null;

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <OverlayApp shapeParam={shapeParam} osBackdrop={osBackdrop} />
  </StrictMode>,
);
