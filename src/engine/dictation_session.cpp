/*
 * Names each dictation phase for the state event and creates the shared session object.
 */
#include "engine/dictation_session.h"

namespace velto::engine {

const char* dictation_state_name(DictationState s) {
  switch (s) {
    case DictationState::Idle: return "idle";
    case DictationState::Listening: return "listening";
    case DictationState::Transcribing: return "transcribing";
    case DictationState::Polishing: return "polishing";
    case DictationState::Done: return "done";
    case DictationState::Error: return "error";
  }
  // Reached only for a value outside the enum, which is then reported as idle.
  return "idle";
}

std::shared_ptr<DictationSession> new_dictation_session() { return std::make_shared<DictationSession>(); }

}  // namespace velto::engine
