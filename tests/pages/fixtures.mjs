// Records as the core sends them.
export function config(over = {}) {
  return {
    userName: "",
    deviceId: "dev-0a1b2c3d4e5f",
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
    polish: {
      mode: "auto",
      ollama_endpoint: "http://127.0.0.1:11434",
      ollama_model: "llama3.2:3b",
      cloud_endpoint: "https://api.openai.com",
      cloud_model: "gpt-4o-mini",
      cloud_key: "",
    },
    transcribe: { enabled: true, endpoint: "https://api.velto.app", model: "thonburian", apiKey: "" },
    theme: { productName: "Velto", dark: false, fontPairing: "Clean", radius: 16, density: "Regular" },
    ...over,
  };
}

const now = () => Math.floor(Date.now() / 1000);

export function entry(text, secondsAgo, words, wpm = 132, duration = "0:07") {
  return { text, words, source: "Dictation", wpm, duration, created_at: now() - secondsAgo };
}

export function history() {
  return [
    entry("Let's move the design review to Thursday afternoon so the whole team can join.", 30, 15, 141, "0:06"),
    entry("Remind me to send the meeting notes to Priya before the end of the day.", 1800, 14, 128, "0:07"),
    entry("The quarterly numbers look good, but we should double check the churn figures.", 3 * 3600, 14, 122, "0:07"),
    entry("Draft a reply thanking them for the quick turnaround on the contract.", 26 * 3600, 12, 117, "0:06"),
  ];
}
