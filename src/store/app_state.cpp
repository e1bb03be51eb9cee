#include "store/app_state.h"

namespace velto::store {

const char* dictation_state_name(DictationState s) {
  switch (s) {
    case DictationState::Idle: return "idle";
    case DictationState::Listening: return "listening";
    case DictationState::Transcribing: return "transcribing";
    case DictationState::Polishing: return "polishing";
    case DictationState::Done: return "done";
    case DictationState::Error: return "error";
  }
  return "idle";
}

std::shared_ptr<AppState> new_app_state() { return std::make_shared<AppState>(); }

}  // namespace velto::store
