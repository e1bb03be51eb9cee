// The shell's updater, version query and restart. Loaded on first use and only inside the
// shell; outside it every step fails, which the card shows as its error status.
import { isDesktop } from "../../design-system/services/desktop.ts";
import type { DownloadEvent } from "../../lib/shell/updater.ts";

export type { DownloadEvent };

export interface FoundUpdate {
  version: string;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
}

const outside = () => Promise.reject(new Error("not inside the desktop shell"));

export async function appVersion(): Promise<string> {
  if (!isDesktop) return outside();
  const { getVersion } = await import("../../lib/shell/app.ts");
  return getVersion();
}

export async function checkForUpdate(): Promise<FoundUpdate | null> {
  if (!isDesktop) return outside();
  const { check } = await import("../../lib/shell/updater.ts");
  return check();
}

export async function relaunchApp(): Promise<void> {
  if (!isDesktop) return outside();
  const { relaunch } = await import("../../lib/shell/process.ts");
  await relaunch();
}
