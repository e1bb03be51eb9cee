#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/control_chars.h"
#include "base/diagnostic_line.h"
#include "base/log_text.h"
#include "base/utf8.h"
#include "engine/custom_dict.h"
#include "engine/dictation_file_settings.h"
#include "engine/history_entry.h"
#include "engine/language_code.h"
#include "engine/process_recording.h"
#include "engine/text_delivery.h"
#include "engine/word_count.h"
#include "polish/polish_text.h"
#include "polish/unicode_text.h"
#include "store/app_state.h"
#include "store/history.h"
#include "transcribe/local_transcribe.h"
#include "transcribe/model_files.h"
#include "transcribe/remote_transcribe.h"
#include "transcribe/resample.h"

namespace velto::engine {
namespace {

// Lets a capture that is still closing append its last block before the samples are taken.
constexpr auto kSettleDelay = std::chrono::milliseconds(60);
constexpr auto kErrorShown = std::chrono::milliseconds(2500);
constexpr auto kDoneShown = std::chrono::milliseconds(1800);
constexpr auto kDeliveryLimit = std::chrono::seconds(5);

void set_phase(shell::AppHandle& app, DictationState phase) {
  app.state<DictationSession>().phase.set(phase);
  emit_dictation_state(app, phase);
}

// The recording so far, appended to what was copied before (the capture only ever appends).
void copy_new_samples(const platform::audio::Recorder& recorder, std::vector<float>& copied) {
  if (!recorder.buffer) return;
  std::lock_guard g(recorder.buffer->mutex);
  const auto& all = recorder.buffer->samples;
  if (all.size() > copied.size())
    copied.insert(copied.end(), all.begin() + static_cast<std::ptrdiff_t>(copied.size()), all.end());
}

uint32_t recording_rate(const platform::audio::Recorder& recorder) {
  // The capture stored the rate before it opened the stream.
  return recorder.sample_rate ? recorder.sample_rate->load(std::memory_order_relaxed) : 0;
}

// What was recorded up to the release is converted while the capture settles, so that only its
// last block is left for after the wait; the output is the same as converting it all at once.
struct SettlingSamples {
  std::vector<float> copied;
  std::optional<transcribe::ResampleTo16k> conversion;
};

SettlingSamples convert_while_settling(const platform::audio::Recorder& recorder,
                                       std::chrono::steady_clock::time_point until) {
  SettlingSamples s;
  if (const uint32_t rate = recording_rate(recorder)) {
    copy_new_samples(recorder, s.copied);
    s.conversion.emplace(rate);
    s.conversion->advance(s.copied);
  }
  std::this_thread::sleep_until(until);
  return s;
}

std::vector<float> take_samples(const platform::audio::Recorder& recorder, SettlingSamples settling) {
  copy_new_samples(recorder, settling.copied);
  const uint32_t rate = recording_rate(recorder);
  if (!settling.conversion || settling.conversion->rate() != rate) settling.conversion.emplace(rate);
  return settling.conversion->finish(settling.copied);
}

bool has_visible_character(std::string_view text) { return !polish::trim_white_space(text).empty(); }

// Hands the text to the main thread and waits at most 5 s: none on success, else the failure text.
std::optional<std::string> deliver(shell::AppHandle& app, const std::string& text, bool type_instead) {
  auto request = std::make_shared<InjectRequest>();
  std::future<Result<void>> reply = request->reply.get_future();
  request->text = text;
  request->type_instead = type_instead;

  auto dispatched = app.run_on_main_thread([&app, request] { run_inject_on_main(app, std::move(*request)); });
  if (!dispatched) return "dispatch to main thread: " + dispatched.error();

  if (reply.wait_for(kDeliveryLimit) != std::future_status::ready) return std::string("inject timed out");
  try {
    Result<void> outcome = reply.get();
    if (!outcome) return std::move(outcome).error();
    return std::nullopt;
  } catch (const std::future_error&) {
    // The job was dropped without running, so no reply will ever come.
    return std::string("inject timed out");
  }
}

void report_delivery_failure(shell::AppHandle& app, const std::string& failure) {
  write_diagnostic("[inject] " + log_text(failure));
  const std::string payload = nlohmann::json(failure).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)app.emit_to("main", "inject:needs-permission", payload);
}

// The samples, and the recognition's settings copied from AppState's mirror after the settle.
struct Recognition {
  std::vector<float> samples;  // 16 kHz
  std::string model;
  bool use_gpu = false;
  store::RemoteTranscribe remote;
  std::optional<std::string> language;
};

Recognition gather(shell::AppHandle& app, const platform::audio::Recorder& recorder, SettlingSamples settling) {
  auto& state = app.state<store::AppState>();
  Recognition r;
  r.samples = take_samples(recorder, std::move(settling));
  r.model = state.model.get();
  r.use_gpu = state.use_gpu.load();
  r.remote = state.transcribe.get();
  const std::string name = state.language.get();
  if (!state.auto_detect_language.load()) r.language = language_code(name);
  return r;
}

Result<std::string> recognize(shell::AppHandle& app, const Recognition& r, const DictationFileSettings& file,
                              std::chrono::milliseconds remote_limit) {
  std::optional<std::string_view> language;
  if (r.language) language = *r.language;
  auto local = [&] {
    return transcribe::transcribe_local(app.state<store::AppState>().whisper_cache, app, r.model, r.samples, language,
                                        r.use_gpu);
  };
  if (!r.remote.enabled) return local();

  auto remote = transcribe::recognize_remote(r.remote, r.samples, language, file.userName, file.deviceId, remote_limit);
  // Only a service that gave no answer at all is stood in for; an answer, even a refusal, is its word.
  if (remote.text || !remote.unreachable || !transcribe::model_downloaded(app, r.model)) return std::move(remote.text);
  write_diagnostic("[transcribe] server unreachable; using local model " + r.model);
  return local();
}

// The error phase with its text on the overlay, then idle.
void show_error(shell::AppHandle& app, const std::string& error) {
  set_phase(app, DictationState::Error);
  emit_dictation_error(app, error);
  std::this_thread::sleep_for(kErrorShown);
  reset_to_idle(app);
}

void finish_with_error(shell::AppHandle& app, const std::string& raw_error) {
  // Every recognition error ends here; it may carry a server's reason phrase.
  const std::string error = strip_control_characters(raw_error).text;
  write_diagnostic("[transcribe] error: " + log_text(error));
  show_error(app, error);
}

void finish_with_text(shell::AppHandle& app, const std::string& raw, const DictationFileSettings& file,
                      double duration_s) {
  write_line(stdout, "[transcribe] raw: " + log_text(raw));
  set_phase(app, DictationState::Polishing);

  const store::PolishSettings polish = app.state<store::AppState>().polish.get();
  std::string cleaned = polish::polish_text(raw, polish);
  const std::string& chosen = has_visible_character(cleaned) ? cleaned : raw;
  DictionaryResult dictionary = apply_custom_dict_bounded(file.customDict, chosen);
  if (dictionary.stopped_at_line != 0) {
    write_diagnostic("[dictionary] the rule on line " + std::to_string(dictionary.stopped_at_line) +
                     " would grow the text past " + std::to_string(dictionary_bound(chosen)) +
                     " bytes; it and the rules after it were not applied");
  }
  // A clean-up service's answer or a rule may bring control characters back. Taken out here, the
  // text that is counted, shown, kept and delivered is one and the same.
  const std::string final_text = strip_control_characters(dictionary.text).text;
  const uint64_t words = count_words(final_text);

  write_line(stdout, "[polish] final (" + std::to_string(words) + " words): " + log_text(final_text));
  emit_dictation_result(app, final_text, words);

  if (auto failure = deliver(app, final_text, file.typeInstead)) report_delivery_failure(app, *failure);

  store::add_history_entry(app, dictation_entry(final_text, words, duration_s, std::chrono::system_clock::now()));
  set_phase(app, DictationState::Done);
  std::this_thread::sleep_for(kDoneShown);
  reset_to_idle(app);
}

void run_pipeline(ProcessingJob& job) {
  shell::AppHandle& app = *job.app;
  SettlingSamples settling = convert_while_settling(*job.recorder, std::chrono::steady_clock::now() + kSettleDelay);

  const Recognition r = gather(app, *job.recorder, std::move(settling));
  const DictationFileSettings file = read_dictation_file_settings(app);
  Result<std::string> text = recognize(app, r, file, job.recognition_limit);

  if (!text) return finish_with_error(app, text.error());
  // What the service or the model heard goes to the terminal, the clean-up and the windows:
  // without controls, its white-space controls kept as white space, and trimmed again, as the
  // recognizers trim, since controls at either end kept their white space from being trimmed.
  const std::string heard(trim_white_space(strip_control_characters(*text).text));
  if (heard.empty()) {
    write_line(stdout, "[transcribe] (empty)");
    return reset_to_idle(app);
  }
  finish_with_text(app, heard, file, job.duration_s);
}

}  // namespace

void process_recording(ProcessingJob job) {
  if (!job.recorder) return reset_to_idle(*job.app);
  try {
    run_pipeline(job);
  } catch (const std::exception& e) {
    // Out of memory for a very long recording, no thread for the restore, a model the library
    // cannot use: the user is told, and the dictation still ends in idle, or no later press could
    // start one.
    const std::string error = "dictation abandoned: " + strip_control_characters(e.what()).text;
    write_diagnostic("[engine] " + log_text(error));
    try {
      show_error(*job.app, error);
    } catch (const std::exception&) {
      reset_to_idle(*job.app);
    }
  }
}

}  // namespace velto::engine
