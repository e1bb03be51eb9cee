// The application's identity, as the manifest gives it.
import { shellCall } from "./core.ts";

export function getVersion(): Promise<string> {
  return shellCall<string>("app.version");
}
export function getName(): Promise<string> {
  return shellCall<string>("app.name");
}
export function getIdentifier(): Promise<string> {
  return shellCall<string>("app.identifier");
}
// The version of the shell itself.
export function getShellVersion(): Promise<string> {
  return shellCall<string>("app.shell_version");
}
