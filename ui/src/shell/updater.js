// The shell's updater: look for a newer version, then download, verify and install it.
import { shellCall } from "./core.js";

class Update {
  constructor(info) {
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.date = info.date ?? null;
    this.body = info.body ?? null;
  }
  // onEvent receives {event: "Started", data: {contentLength}}, {event: "Progress", data:
  // {chunkLength}} for each chunk, then {event: "Finished"}. Rejects on any download,
  // signature or install error.
  async downloadAndInstall(onEvent) {
    const { listen } = await import("./event.js");
    const stop = await listen("updater:progress", (e) => { if (onEvent) onEvent(e.payload); });
    try {
      await shellCall("updater.download_and_install", { version: this.version });
    } finally {
      await stop();
    }
  }
}

// Resolves with an Update when a newer version is published, else with null.
export async function check() {
  const info = await shellCall("updater.check");
  return info ? new Update(info) : null;
}
