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
  initialView?: View;
  views: Pick<FrameViews, "HomeView" | "SettingsView">;
}

// The working application: title bar, banner, sidebar and the current view.
export function Dashboard({ productName = "Velto", userName = "", initialView = "home", views }: DashboardProps) {
  const [view, setView] = useState<View>(initialView);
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
        <Sidebar productName={productName} userName={userName} view={view} onNavigate={setView} />
        <main style={{ flex: 1, minWidth: 0, background: "var(--bg)", display: "flex", flexDirection: "column" }}>
          {view === "settings" ? <SettingsView /> : <HomeView userName={userName} />}
        </main>
      </div>
    </div>
  );
}
