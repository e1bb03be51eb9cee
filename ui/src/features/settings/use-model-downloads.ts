import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";
import { useCoreEvent } from "../../design-system/services/use-core-event.ts";
import { downloadModel, runningDownloads } from "./model-downloads.ts";
import { MODEL_OPTIONS } from "./model-options.ts";
import { modelPercent } from "./percent.ts";

type Flags = Readonly<Record<string, boolean>>;
type Percents = Readonly<Record<string, number>>;

interface ModelProgress {
  model: string;
  received: number;
  total: number;
}

export interface ModelDownloads {
  downloaded: Flags;
  progress: Percents;
  // Starts the model's download unless it is present or already shows a percentage.
  fetchIfMissing: (model: string) => void;
}

function without(map: Percents, key: string): Percents {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

// Which models are on disk and how far their downloads are, while the settings view is open.
export function useModelDownloads(): ModelDownloads {
  const [downloaded, setDownloaded] = useState<Flags>({});
  const [progress, setProgress] = useState<Percents>({});
  // The click rule reads the maps as they are now, not as of the last render.
  const downloadedRef = useRef<Flags>({});
  const progressRef = useRef<Percents>({});
  const gone = useRef(false);

  const updateDownloaded = useCallback((f: (m: Flags) => Flags) => {
    downloadedRef.current = f(downloadedRef.current);
    setDownloaded(downloadedRef.current);
  }, []);
  const updateProgress = useCallback((f: (m: Percents) => Percents) => {
    progressRef.current = f(progressRef.current);
    setProgress(progressRef.current);
  }, []);

  // The downloads' progress is followed once all five answers have come.
  const [answered, setAnswered] = useState(false);
  useEffect(() => {
    gone.current = false;
    if (!isDesktop) return;
    // All five answers, or none: a failure leaves the map empty and nothing followed.
    Promise.all(MODEL_OPTIONS.map((m) => invokeCommand<boolean>("model_downloaded", { model: m.id })))
      .then((answers) => {
        if (gone.current) return;
        updateDownloaded((m) => {
          const next = { ...m };
          MODEL_OPTIONS.forEach((o, i) => {
            // A download that ended meanwhile has already made it present.
            next[o.id] = answers[i] === true || m[o.id] === true;
          });
          return next;
        });
        setAnswered(true);
      })
      .catch(() => {});
    return () => {
      gone.current = true;
    };
  }, [updateDownloaded]);
  useCoreEvent<ModelProgress>(
    "model:progress",
    ({ model, received, total }) => {
      updateProgress((m) => ({ ...m, [model]: modelPercent(received, total) }));
      if (total > 0 && received >= total) updateDownloaded((m) => ({ ...m, [model]: true }));
    },
    answered,
  );

  // The end of a download: present on success, absent on a failure (the core may have refused
  // a file whose every byte came, which the last event took for present); either way its
  // percentage goes.
  const follow = useCallback(
    (model: string, job: Promise<unknown>) => {
      job
        .then(
          () => {
            if (!gone.current) updateDownloaded((m) => ({ ...m, [model]: true }));
          },
          () => {
            if (!gone.current) updateDownloaded((m) => ({ ...m, [model]: false }));
          },
        )
        .finally(() => {
          if (!gone.current) updateProgress((m) => without(m, model));
        });
    },
    [updateDownloaded, updateProgress],
  );

  // A download from an earlier opening of the view ends here too, so its last percentage
  // does not stay behind.
  useEffect(() => {
    for (const [model, job] of runningDownloads()) follow(model, job);
  }, [follow]);

  const fetchIfMissing = useCallback(
    (model: string) => {
      if (!isDesktop) return;
      if (downloadedRef.current[model] === true || model in progressRef.current) return;
      updateProgress((m) => ({ ...m, [model]: 0 }));
      follow(model, downloadModel(model));
    },
    [follow, updateProgress],
  );

  return { downloaded, progress, fetchIfMissing };
}
