/*
 * Builds the default values of the settings record and its nested records. default_config is
 * assembled from the three nested defaults, so changing any one of them also changes the default
 * Config. The service addresses come from the build configuration constants.
 */
#include "store/records.h"

#include "base/build_config.h"

namespace velto::store {

// Positional, in member order: productName, dark, fontPairing, radius 16, density.
ThemePrefs default_theme_prefs() { return {"Velto", false, "Clean", 16, "Regular"}; }

// In member order: enabled, endpoint as the built-in service, model, and an empty apiKey.
RemoteTranscribe default_remote_transcribe() { return {true, kBuiltinTranscribeUrl, "thonburian", ""}; }

PolishSettings default_polish_settings() {
  // In member order: mode, ollama endpoint and model, cloud endpoint and model, and an empty
  // cloud_key.
  return {PolishMode::Auto, kDefaultOllamaUrl, "llama3.2:3b", kDefaultCloudUrl, "gpt-4o-mini", ""};
}

// Every member is set explicitly, including those whose in-class default already matches.
Config default_config() {
  Config c;
  c.userName = "";
  c.deviceId = "";
  c.onboarded = false;
  c.model = "base";
  c.compute = "GPU";
  c.triggerMode = "Push-to-talk";
  c.hotkey = "Alt+Space";
  c.triggerKey = "Hotkey";
  c.overlayShape = "pill";
  c.autoDetectLanguage = false;
  c.language = "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2";  // ไทย
  c.micDevice = "default";
  c.customDict = "";
  c.typeInstead = false;
  c.polish = default_polish_settings();
  c.transcribe = default_remote_transcribe();
  c.theme = default_theme_prefs();
  return c;
}

}  // namespace velto::store
