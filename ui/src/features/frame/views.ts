import type { ComponentType, ReactNode } from "react";

// The views the frame hosts. The page hands them in, so no feature imports another.
export interface FrameViews {
  Onboarding: ComponentType<{
    initialName: string;
    onDone: (name: string, model: string) => Promise<void>;
    windowControls: ReactNode;
    hotkey: string;
    triggerMode: string;
    onRebind: (hotkey: string) => void;
  }>;
  // onChooseShortcut: opens the settings with the shortcut field in focus.
  HomeView: ComponentType<{ userName: string; hotkey: string; triggerMode: string; onChooseShortcut: () => void }>;
  SettingsView: ComponentType<{ focusShortcut?: boolean }>;
}
