// Ending and restarting the application.
import { shellCall } from "./core.ts";

export function exit(code = 0): Promise<unknown> {
  return shellCall("process.exit", { code });
}
export function relaunch(): Promise<unknown> {
  return shellCall("process.restart");
}
