// AppState: the one shared, changeable state of the running program. Every field has its own
// lock (or is a plain atomic); no step ever holds two of them at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "platform/audio/recorder.h"
#include "shell/shortcut.h"
#include "store/records.h"

namespace velto::transcribe {
class WhisperModel;  // a loaded whisper.cpp context; defined by the recognition room
}

namespace velto::store {

// The dictation phase, in this order; also the payload of dictation:state.
enum class DictationState : uint8_t { Idle, Listening, Transcribing, Polishing, Done, Error };

const char* dictation_state_name(DictationState s);

struct WhisperCache {
  std::string model_name;
  std::shared_ptr<transcribe::WhisperModel> context;
};

struct AppState {
  Guarded<DictationState> phase{DictationState::Idle};
  Guarded<shell::Shortcut> hotkey{shell::Shortcut::alt_space()};
  // Why the configured hotkey is not registered: the diagnostic line of the last failed
  // registration; empty once one succeeded.
  Guarded<std::string> hotkey_failure;
  Guarded<bool> toggle_mode{false};
  Guarded<std::optional<platform::audio::StopFlag>> capture_stop;
  Guarded<std::optional<platform::audio::Recorder>> recorder;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> recording_started;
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
