import { useState } from "react";
import { DRAG_REGION } from "../../design-system/services/shell.ts";
import { HAIRLINE } from "../../design-system/styles/surfaces.ts";
import { InjectPermissionBanner } from "./InjectPermissionBanner.tsx";
import { Sidebar, type View } from "./Sidebar.tsx";
import type { FrameViews } from "./views.ts";
import { WindowControls } from "./WindowControls.tsx";

export interface DashboardProps {
  productName?: string;
  userName?: string;
  hotkey: string;
  triggerMode: string;
  initialView?: View;
  views: Pick<FrameViews, "HomeView" | "SettingsView">;
}

// The working application: title bar, banner, sidebar and the current view.
export function Dashboard({ productName = "Velto", userName = "", hotkey, triggerMode, initialView = "home", views }: DashboardProps) {
  const [view, setView] = useState<View>(initialView);
  // The settings were opened from the home view to choose another shortcut.
  const [toShortcut, setToShortcut] = useState(false);
  const navigate = (next: View) => {
    setToShortcut(false);
    setView(next);
  };
  const chooseShortcut = () => {
    setToShortcut(true);
    setView("settings");
  };
  const { HomeView, SettingsView } = views;
  return (
    <div
      style={{
        width: "100%",
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        fontFamily: "var(--font-ui)",
        borderRadius: 12,
        overflow: "hidden",
        background: "transparent",
      }}
    >
      <div
        {...DRAG_REGION}
        style={{
          height: 44,
          flexShrink: 0,
          display: "flex",
          alignItems: "center",
          padding: "0 16px",
          background: "var(--surface)",
          borderBottom: HAIRLINE,
        }}
      >
        <WindowControls />
      </div>
      <InjectPermissionBanner />
      <div style={{ flex: 1, minHeight: 0, display: "flex" }}>
        <Sidebar productName={productName} userName={userName} view={view} onNavigate={navigate} />
        <main style={{ flex: 1, minWidth: 0, background: "var(--bg)", display: "flex", flexDirection: "column" }}>
          {view === "settings" ? (
            <SettingsView focusShortcut={toShortcut} />
          ) : (
            <HomeView userName={userName} hotkey={hotkey} triggerMode={triggerMode} onChooseShortcut={chooseShortcut} />
          )}
        </main>
      </div>
    </div>
  );
}
