// AppState: the settings the engine needs at once, mirrored from config.json (filled at start and
// by every set_config, src/app/settings_sync.cpp) so that no key press waits for the disk, and the
// loaded recognition model. A dictation reads the settings that are not mirrored afresh from the
// file (engine/dictation_file_settings.h); the live dictation itself is engine::DictationSession.
// Every field has its own lock (or is a plain atomic); no step ever holds two of them at once.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "shell/shortcut.h"
#include "store/records.h"

namespace velto::transcribe {
class WhisperModel;  // a loaded whisper.cpp context; defined by the recognition room
}

namespace velto::store {

struct WhisperCache {
  std::string model_name;
  std::shared_ptr<transcribe::WhisperModel> context;
};

struct AppState {
  Guarded<shell::Shortcut> hotkey{shell::Shortcut::alt_space()};
  // Why the configured hotkey is not registered: the diagnostic line of the last failed
  // registration; empty once one succeeded.
  Guarded<std::string> hotkey_failure;
  Guarded<bool> toggle_mode{false};
  Guarded<std::string> model{std::string("base")};
  Guarded<std::string> mic_device{std::string("default")};
  Guarded<std::string> overlay_shape{std::string("pill")};
  Guarded<std::string> language{std::string("English")};
  Guarded<RemoteTranscribe> transcribe{default_remote_transcribe()};
  Guarded<PolishSettings> polish{default_polish_settings()};
  Guarded<std::optional<WhisperCache>> whisper_cache;
  std::atomic<bool> use_gpu{false};
  std::atomic<bool> auto_detect_language{true};
};

std::shared_ptr<AppState> new_app_state();

}  // namespace velto::store
