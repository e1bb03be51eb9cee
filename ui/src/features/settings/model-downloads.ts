import { invokeCommand } from "../../design-system/services/shell.ts";

// Downloads asked for by this page that the core has not answered yet. They outlive the
// settings view, so reopening it and clicking the same model waits for the running download
// instead of starting a second one.
const running = new Map<string, Promise<unknown>>();

export function downloadModel(model: string): Promise<unknown> {
  let job = running.get(model);
  if (!job) {
    job = invokeCommand("download_model", { model });
    running.set(model, job);
    const done = () => running.delete(model);
    job.then(done, done);
  }
  return job;
}

// The downloads this page is still waiting for, by model.
export function runningDownloads(): [string, Promise<unknown>][] {
  return [...running];
}
