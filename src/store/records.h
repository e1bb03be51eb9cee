// The settings record and its nested records, with their defaults. Plain values, copied whole.
#pragma once

#include <cstdint>
#include <string>

namespace velto::store {

// polish_settings_json names each mode by its position, so reordering these enumerators would
// change the name each value reads and writes as.
enum class PolishMode : uint8_t { Auto, Heuristic, Ollama, Cloud, Off };

struct ThemePrefs {
  std::string productName;
  bool dark = false;
  std::string fontPairing;
  uint32_t radius = 0;
  std::string density;
  // The defaulted == compares every member in declaration order; the other records here use the
  // same rule.
  friend bool operator==(const ThemePrefs&, const ThemePrefs&) = default;
};

struct RemoteTranscribe {
  bool enabled = false;
  std::string endpoint;
  std::string model;
  // Holds the clear key in memory; settings_file seals it for the file and opens it on load.
  std::string apiKey;
  friend bool operator==(const RemoteTranscribe&, const RemoteTranscribe&) = default;
};

struct PolishSettings {
  PolishMode mode = PolishMode::Auto;
  std::string ollama_endpoint;
  std::string ollama_model;
  std::string cloud_endpoint;
  std::string cloud_model;
  // Clear in memory and sealed in the file, like RemoteTranscribe::apiKey.
  std::string cloud_key;
  friend bool operator==(const PolishSettings&, const PolishSettings&) = default;
};

struct Config {
  std::string userName;
  std::string deviceId;
  bool onboarded = false;
  std::string model;
  std::string compute;
  std::string triggerMode;
  std::string hotkey;
  std::string triggerKey;
  std::string overlayShape;
  bool autoDetectLanguage = false;
  std::string language;
  std::string micDevice;
  std::string customDict;
  bool typeInstead = false;
  // The nested records are held by value, so copying a Config copies them too.
  PolishSettings polish;
  RemoteTranscribe transcribe;
  ThemePrefs theme;
  friend bool operator==(const Config&, const Config&) = default;
};

// One history record; newest first in "history.json".
struct Entry {
  std::string text;
  uint64_t words = 0;
  std::string source;  // "Dictation"
  uint32_t wpm = 0;
  std::string duration;     // minutes:seconds, e.g. "1:05"
  uint64_t created_at = 0;  // seconds since 1970
  friend bool operator==(const Entry&, const Entry&) = default;
};

ThemePrefs default_theme_prefs();
RemoteTranscribe default_remote_transcribe();
PolishSettings default_polish_settings();
// Each call returns a new value; default_config is built from the other three.
Config default_config();

}  // namespace velto::store
