import { useCallback, useEffect, useRef, useState } from "react";
import { InkButton, OutlineButton } from "../../design-system/components/buttons.tsx";
import { appVersion, checkForUpdate, relaunchApp, type FoundUpdate } from "../../design-system/services/shell.ts";
import { InstallProgress } from "./percent.ts";
import { SettingsCard } from "./SettingsCard.tsx";

// How long "Checking for updates…" stays at least, so a click on "Check again" is answered visibly.
export const CHECKING_SHOWN_MS = 400;

// "elsewhere": a newer version is out, but this program cannot replace itself (installed for
// all users, on a read-only disk or for another owner).
export type UpdateStatus = "checking" | "available" | "elsewhere" | "uptodate" | "installing" | "error";

export function statusLine(status: UpdateStatus, version: string, percent: number): string {
  switch (status) {
    case "checking":
      return "Checking for updates…";
    case "available":
      return `Update available — v${version}`;
    case "elsewhere":
      return `Update available — v${version}. It can't be installed from here: install it with your package manager or ask your administrator`;
    case "installing":
      return `Installing… ${percent}%`;
    case "error":
      return "Couldn't check — try again";
    case "uptodate":
      return "You're up to date";
  }
}

export function UpdateCard() {
  const [version, setVersion] = useState("");
  const [status, setStatus] = useState<UpdateStatus>("checking");
  const [found, setFound] = useState<FoundUpdate | null>(null);
  const [percent, setPercent] = useState(0);
  const percentRef = useRef(0);
  const alive = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  // An answer is shown no sooner than CHECKING_SHOWN_MS after its check began, so a check that
  // fails at once is still seen. Every answer waits the same span from its own start, so the
  // last answer to arrive still wins.
  const whenShown = useCallback((started: number, show: () => void) => {
    const wait = started + CHECKING_SHOWN_MS - Date.now();
    if (wait <= 0) {
      show();
      return;
    }
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      show();
    }, wait);
    timers.current.add(timer);
  }, []);

  const install = useCallback(async (update: FoundUpdate) => {
    setStatus("installing");
    const progress = new InstallProgress(percentRef.current);
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === "Started") progress.started(e.data.contentLength);
        else if (e.event === "Progress") {
          percentRef.current = progress.chunk(e.data.chunkLength);
          if (alive.current) setPercent(percentRef.current);
        }
      });
      await relaunchApp();
    } catch {
      if (alive.current) setStatus("error");
    }
  }, []);

  const runCheck = useCallback(() => {
    setStatus("checking");
    const started = Date.now();
    checkForUpdate().then(
      (update) =>
        whenShown(started, () => {
          if (!alive.current) return;
          setFound(update);
          // A card that comes back while its install runs follows it.
          if (update?.installing) void install(update);
          else setStatus(!update ? "uptodate" : update.installable ? "available" : "elsewhere");
        }),
      () =>
        whenShown(started, () => {
          if (alive.current) setStatus("error");
        }),
    );
  }, [whenShown, install]);

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    appVersion().then(
      (v) => {
        if (alive.current) setVersion(v);
      },
      () => {},
    );
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the check starts as the card appears, showing "checking" at once
    runCheck();
    return () => {
      alive.current = false;
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, [runCheck]);

  let button = null;
  if (status === "available" && found) {
    button = <InkButton onClick={() => void install(found)}>Install & restart</InkButton>;
  } else if (status !== "installing") {
    button = <OutlineButton onClick={runCheck}>Check again</OutlineButton>;
  }

  return (
    <SettingsCard title="Software update" icon="bolt">
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div data-update-status style={{ fontSize: 13, color: "var(--ink)" }}>
            {statusLine(status, found?.version ?? "", percent)}
          </div>
          {version !== "" && (
            <div style={{ marginTop: 3, fontSize: 12, fontFamily: "var(--font-mono)", color: "var(--ink-faint)" }}>Velto v{version}</div>
          )}
        </div>
        {button}
      </div>
    </SettingsCard>
  );
}
