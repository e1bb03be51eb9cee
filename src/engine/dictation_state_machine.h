// The engine's front door: presses and releases of the dictation hotkey, the dictation phase in
// DictationSession.phase, and the three dictation events.
//
//   app.global_shortcut().set_handler(&on_global_shortcut);   // presses on the main thread,
//                                                              // releases on the facility's thread
// Thread-safety: every function may be called from any thread. Each step holds at most one lock at
// a time, of DictationSession or of AppState; none is held while an event is sent, a thread is
// started or a wait runs, except that reset_to_idle asks for the overlay's hiding under the phase
// lock. A start happens only from idle and a stop only from listening, each tested and changed in
// one locked step, so two events racing on two threads never start or stop one dictation twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dictation_session.h"
#include "platform/audio/recorder.h"
#include "shell/app_handle.h"
#include "transcribe/remote_transcribe.h"

namespace velto::engine {

// What the processing thread owns.
struct ProcessingJob {
  shell::AppHandle* app = nullptr;  // lives for the whole process
  std::optional<platform::audio::Recorder> recorder;
  double duration_s = 0.0;  // from just after the listening events to the stop
  std::chrono::milliseconds recognition_limit = transcribe::kRecognitionLimit;  // the remote request's
};

// The global shortcut's handler. An event for any shortcut but AppState.hotkey is ignored.
// Push-to-talk: a press starts, a release stops. Toggle: a press stops while listening and starts
// otherwise; releases are ignored.
void on_global_shortcut(shell::AppHandle& app, const shell::Shortcut& s, shell::ShortcutEdge edge);

// Idle to listening: shows the overlay, sends "listening", stores a new stop flag, recorder and
// start time, and starts the capture thread. Does nothing unless the phase is idle.
void start_dictation(shell::AppHandle& app);

// Listening to transcribing: raises the stop flag, takes the recorder and the duration, sends
// "transcribing" and starts the processing thread. Does nothing unless the phase is listening.
void stop_dictation(shell::AppHandle& app);

// Sets idle and sends it, waits 240 ms on the calling thread, then hides the overlay unless a new
// dictation has begun meanwhile.
void reset_to_idle(shell::AppHandle& app);

// Each sends its event to "overlay", then to "main"; the outcome of either is ignored.
void emit_dictation_state(shell::AppHandle& app, DictationState state);
void emit_dictation_result(shell::AppHandle& app, std::string_view text, uint64_t words);
void emit_dictation_error(shell::AppHandle& app, std::string_view message);

// Seconds from start to now with nanosecond resolution; 0.0 when no start was stored.
double recording_duration(const std::optional<std::chrono::steady_clock::time_point>& started,
                          std::chrono::steady_clock::time_point now);

}  // namespace velto::engine
