// The main window's page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../design-system/styles/stylesheet.ts";
import { installDesktopGuards } from "../design-system/services/guards.ts";
import { applyTheme } from "../design-system/theme/apply-theme.ts";
import { DEFAULT_THEME } from "../design-system/theme/tokens.ts";
import { MainApp } from "../features/frame/MainApp.tsx";
import { paceEndlessAnimations } from "../design-system/services/pace-endless-animations.ts";
import { pauseWhileAway } from "../features/frame/pause-while-away.ts";
import type { FrameViews } from "../features/frame/views.ts";
import { HomeView } from "../features/home/HomeView.tsx";
import { Onboarding } from "../features/onboarding/Onboarding.tsx";
import { SettingsView } from "../features/settings/SettingsView.tsx";

const views: FrameViews = { Onboarding, HomeView, SettingsView };

installDesktopGuards();
applyTheme(DEFAULT_THEME);
document.body.style.background = "var(--bg)";
pauseWhileAway();
paceEndlessAnimations();

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <MainApp views={views} />
  </StrictMode>,
);
