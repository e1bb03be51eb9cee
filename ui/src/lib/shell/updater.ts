// The shell's updater: look for a newer version, then download, verify and install it.
import { shellCall } from "./core.ts";
import { listen } from "./event.ts";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
  // False when this program cannot replace itself (its folder or file is not writable).
  installable?: boolean;
  // True while this program is installing it.
  installing?: boolean;
}

export type DownloadEvent =
  { event: "Started"; data: { contentLength?: number | null } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

export class Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  installable: boolean;
  installing: boolean;
  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.date = info.date ?? null;
    this.body = info.body ?? null;
    this.installable = info.installable ?? true;
    this.installing = info.installing ?? false;
  }
  // onEvent receives {event: "Started", data: {contentLength}}, {event: "Progress", data:
  // {chunkLength}} for each chunk, then {event: "Finished"}. Rejects on any download,
  // signature or install error. Called while this version is being installed, it follows that
  // install: a Started event, one Progress event with what has arrived so far, then the rest.
  async downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const stop = await listen<DownloadEvent>("updater:progress", (e) => {
      if (onEvent) onEvent(e.payload);
    });
    try {
      await shellCall("updater.download_and_install", { version: this.version });
    } finally {
      await stop();
    }
  }
}

// Resolves with an Update when a newer version is published, else with null.
export async function check(): Promise<Update | null> {
  const info = await shellCall<UpdateInfo | null>("updater.check");
  return info ? new Update(info) : null;
}
