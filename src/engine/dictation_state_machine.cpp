#include "engine/dictation_state_machine.h"

#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio/capture.h"
#include "base/diagnostic_line.h"
#include "engine/engine_threads.h"
#include "engine/process_recording.h"
#include "shell/overlay_window.h"
#include "store/app_state.h"

namespace velto::engine {
namespace {

constexpr auto kHideDelay = std::chrono::milliseconds(240);

// Recognized text may carry broken UTF-8; it is sent with U+FFFD in place of the bad bytes
// instead of failing the dump.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_both(shell::AppHandle& app, std::string_view event, const std::string& payload) {
  (void)app.emit_to("overlay", event, payload);
  (void)app.emit_to("main", event, payload);
}

}  // namespace

void emit_dictation_state(shell::AppHandle& app, DictationState state) {
  emit_both(app, "dictation:state", dump(dictation_state_name(state)));
}

void emit_dictation_result(shell::AppHandle& app, std::string_view text, uint64_t words) {
  nlohmann::ordered_json j;
  j["text"] = std::string(text);
  j["words"] = words;
  emit_both(app, "dictation:result", dump(j));
}

void emit_dictation_error(shell::AppHandle& app, std::string_view message) {
  nlohmann::ordered_json j;
  j["message"] = std::string(message);
  emit_both(app, "dictation:error", dump(j));
}

double recording_duration(const std::optional<std::chrono::steady_clock::time_point>& started,
                          std::chrono::steady_clock::time_point now) {
  if (!started) return 0.0;
  const auto elapsed = now - *started;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1000000000.0;
}

void on_global_shortcut(shell::AppHandle& app, const shell::Shortcut& s, shell::ShortcutEdge edge) {
  auto& state = app.state<store::AppState>();
  if (state.hotkey.get() != s) return;
  const bool toggle = state.toggle_mode.get();
  if (!toggle) {
    if (edge == shell::ShortcutEdge::Pressed)
      start_dictation(app);
    else
      stop_dictation(app);
    return;
  }
  if (edge == shell::ShortcutEdge::Released) return;
  // A separate read; the test inside start/stop decides.
  if (app.state<DictationSession>().phase.get() == DictationState::Listening)
    stop_dictation(app);
  else
    start_dictation(app);
}

void start_dictation(shell::AppHandle& app) {
  auto& session = app.state<DictationSession>();
  {
    auto phase = session.phase.lock();
    if (*phase != DictationState::Idle) return;
    *phase = DictationState::Listening;
  }
  shell::set_overlay_visible(app, true);
  emit_dictation_state(app, DictationState::Listening);

  platform::audio::StopFlag stop = platform::audio::new_stop_flag();
  platform::audio::Recorder recorder = platform::audio::new_recorder();
  {
    auto cell = session.capture_stop.lock();
    // A flag still here belongs to a capture whose dictation was stopped before this cell was
    // filled; nothing else would ever end that capture.
    if (*cell && **cell) (**cell)->store(true);
    *cell = stop;
  }
  session.recorder.set(recorder);
  session.recording_started.set(std::chrono::steady_clock::now());
  std::string mic = app.state<store::AppState>().mic_device.get();

  try {
    // A quit during the recording ends the capture; nothing is recognized.
    spawn_engine_thread([job = audio::CaptureJob{&app, stop, recorder,
                                                 std::move(mic)}]() mutable { audio::capture_thread(std::move(job)); },
                        [stop] { stop->store(true); });
  } catch (const std::system_error& e) {
    // The dictation stays listening; its stop finds an empty recording and returns to idle.
    write_diagnostic(std::string("[hotkey] cannot start the capture thread: ") + e.what());
  }
}

void stop_dictation(shell::AppHandle& app) {
  auto& session = app.state<DictationSession>();
  {
    auto phase = session.phase.lock();
    if (*phase != DictationState::Listening) return;
    *phase = DictationState::Transcribing;
  }
  if (auto stop = session.capture_stop.take(); stop && *stop) (*stop)->store(true);
  std::optional<platform::audio::Recorder> recorder = session.recorder.take();
  const double duration = recording_duration(session.recording_started.take(), std::chrono::steady_clock::now());

  emit_dictation_state(app, DictationState::Transcribing);

  ProcessingJob job{&app, std::move(recorder), duration};
  try {
    spawn_engine_thread([job = std::move(job)]() mutable { process_recording(std::move(job)); });
  } catch (const std::system_error& e) {
    // Nothing else would ever leave transcribing: go back to idle here.
    write_diagnostic(std::string("[hotkey] cannot start the processing thread: ") + e.what());
    reset_to_idle(app);
  }
}

void reset_to_idle(shell::AppHandle& app) {
  auto& session = app.state<DictationSession>();
  session.phase.set(DictationState::Idle);
  emit_dictation_state(app, DictationState::Idle);
  std::this_thread::sleep_for(kHideDelay);
  auto phase = session.phase.lock();
  // Under the lock: a dictation that starts after this check asks for its show after this hide.
  if (*phase == DictationState::Idle) shell::set_overlay_visible(app, false);
}

}  // namespace velto::engine
