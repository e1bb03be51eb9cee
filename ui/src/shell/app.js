// The application's identity, as the manifest gives it.
import { shellCall } from "./core.js";

export function getVersion() { return shellCall("app.version"); }
export function getName() { return shellCall("app.name"); }
export function getIdentifier() { return shellCall("app.identifier"); }
// The version of the shell itself.
export function getShellVersion() { return shellCall("app.shell_version"); }
