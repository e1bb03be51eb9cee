// Ending and restarting the application.
import { shellCall } from "./core.js";

export function exit(code = 0) { return shellCall("process.exit", { code }); }
export function relaunch() { return shellCall("process.restart"); }
