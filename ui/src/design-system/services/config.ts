// Reading, saving and following the settings record.
import { useEffect } from "react";
import { applyTheme } from "../theme/apply-theme.ts";
import { DEFAULT_THEME } from "../theme/tokens.ts";
import type { Config } from "../types.ts";
import { invokeCommand, isDesktop, listenEvent, type Unsubscribe } from "./shell.ts";
import { useCoreEvent, useLatest } from "./use-core-event.ts";

// The record the pages run on outside the shell. The addresses are the build's defaults and
// serve only the preview: the core sets its own on every load.
export const DEFAULT_CONFIG: Readonly<Config> = Object.freeze({
  userName: "",
  onboarded: false,
  model: "base",
  compute: "GPU",
  triggerMode: "Push-to-talk",
  hotkey: "Alt+Space",
  triggerKey: "Hotkey",
  overlayShape: "pill",
  autoDetectLanguage: false,
  language: "ไทย",
  micDevice: "default",
  customDict: "",
  typeInstead: false,
  polish: Object.freeze({
    mode: "auto",
    ollama_endpoint: "http://127.0.0.1:11434",
    ollama_model: "llama3.2:3b",
    cloud_endpoint: "https://api.openai.com",
    cloud_model: "gpt-4o-mini",
    cloud_key: "",
  }),
  transcribe: Object.freeze({
    enabled: true,
    endpoint: "https://api.velto.app",
    model: "thonburian",
    apiKey: "",
  }),
  theme: DEFAULT_THEME,
}) as Readonly<Config>;

export function getConfig(): Promise<Config> {
  if (!isDesktop) return Promise.resolve(structuredClone(DEFAULT_CONFIG) as Config);
  return invokeCommand<Config>("get_config");
}

// Sends the whole record; the core replaces everything it has stored.
export async function setConfig(config: Config): Promise<void> {
  if (!isDesktop) return;
  await invokeCommand("set_config", { config });
}

const CONFIG_CHANGED = "config:changed";

export function onConfigChanged(handler: (config: Config) => void): Promise<Unsubscribe> {
  return listenEvent<Config>(CONFIG_CHANGED, handler);
}

// Follows every record the core saves, while the component is mounted and enabled.
export function useConfigChanged(handler: (config: Config) => void, enabled = true): void {
  useCoreEvent<Config>(CONFIG_CHANGED, handler, enabled);
}

// Where a record handed to useSettings comes from: the first read, or a save the core announced.
export type SettingsSource = "load" | "change";

// Reads the record once on mount, then follows every record the core saves; each one's theme is
// applied to the page before handler sees it. Disabled, it reads and follows nothing. The handler
// of the latest render is the one called.
export function useSettings(handler: (config: Config, source: SettingsSource) => void, enabled = true): void {
  const latest = useLatest(handler);
  useEffect(() => {
    if (!enabled) return;
    let gone = false;
    getConfig().then(
      (config) => {
        if (gone) return;
        applyTheme(config.theme);
        latest.current(config, "load");
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [enabled, latest]);
  useConfigChanged((config) => {
    applyTheme(config.theme);
    latest.current(config, "change");
  }, enabled);
}
