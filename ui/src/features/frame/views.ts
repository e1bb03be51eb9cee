import type { ComponentType, ReactNode } from "react";

// The views the frame hosts. The page hands them in, so no feature imports another.
export interface FrameViews {
  Onboarding: ComponentType<{
    initialName: string;
    onDone: (name: string, model: string) => Promise<void>;
    windowControls: ReactNode;
  }>;
  HomeView: ComponentType<{ userName: string }>;
  SettingsView: ComponentType<Record<string, never>>;
}
