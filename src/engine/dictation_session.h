// DictationSession: the live dictation, apart from the settings in AppState. Its phase and the
// cells that hand a running capture from the hotkey handler to the processing thread. One per
// program, managed by the shell beside AppState and reached the same way:
//
//   auto& session = app.state<engine::DictationSession>();
//
// Every field has its own lock; no step ever holds two of them at once, nor one of them together
// with a lock of AppState. Outside a dictation the three cells are empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/guarded.h"
#include "platform/audio/recorder.h"

namespace velto::engine {

// The dictation phase, in this order; also the payload of dictation:state.
enum class DictationState : uint8_t { Idle, Listening, Transcribing, Polishing, Done, Error };

const char* dictation_state_name(DictationState s);

struct DictationSession {
  Guarded<DictationState> phase{DictationState::Idle};
  // Filled by start_dictation, taken out by stop_dictation.
  Guarded<std::optional<platform::audio::StopFlag>> capture_stop;
  Guarded<std::optional<platform::audio::Recorder>> recorder;
  Guarded<std::optional<std::chrono::steady_clock::time_point>> recording_started;
};

std::shared_ptr<DictationSession> new_dictation_session();

}  // namespace velto::engine
