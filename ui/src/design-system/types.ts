// The records that travel whole between the pages and the core.

export interface ThemePrefs {
  productName: string;
  dark: boolean;
  fontPairing: string;
  radius: number;
  density: string;
}

export interface RemoteTranscribe {
  enabled: boolean;
  endpoint: string;
  model: string;
  apiKey: string;
}

export type PolishMode = "auto" | "heuristic" | "ollama" | "cloud" | "off";

export interface PolishSettings {
  mode: PolishMode;
  ollama_endpoint: string;
  ollama_model: string;
  cloud_endpoint: string;
  cloud_model: string;
  cloud_key: string;
}

export interface Config {
  userName: string;
  deviceId?: string;
  onboarded: boolean;
  model: string;
  compute: string;
  triggerMode: string;
  hotkey: string;
  triggerKey: string;
  overlayShape: string;
  autoDetectLanguage: boolean;
  language: string;
  micDevice: string;
  customDict: string;
  typeInstead: boolean;
  polish: PolishSettings;
  transcribe: RemoteTranscribe;
  theme: ThemePrefs;
}

export interface Entry {
  text: string;
  words: number;
  source: string;
  wpm: number;
  duration: string;
  created_at: number;
}

export type DictationState = "idle" | "listening" | "transcribing" | "polishing" | "done" | "error";
