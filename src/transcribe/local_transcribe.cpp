/*
 * Runs whisper.cpp recognition on 16 kHz samples with a model kept in a cache between calls.
 * transcribe_local returns early for short input, then, under the cache lock, loads the named
 * model when the cache holds none or another one. It then sets greedy parameters, creates a fresh
 * state on the cached context and joins the segment texts. The library polls a process-wide stop
 * flag through the abort callback; once stop_local_recognition sets it, every later recognition
 * fails.
 */
#include "transcribe/local_transcribe.h"

#include <whisper.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "platform/tasks/usable_processors.h"
#include "transcribe/model_file_check.h"
#include "transcribe/model_files.h"
#include "transcribe/segment_text.h"
#include "transcribe/speech_length.h"
#include "transcribe/whisper_model.h"

namespace velto::transcribe {

// Example: 16 logical processors give 8, 2 give 2, and 0 (unknown) gives 4.
int recognition_threads(unsigned logical) {
  if (logical == 0) return 4;
  return static_cast<int>(std::clamp(logical, 1u, 8u));
}

// Codes without a text of their own fall to the generic one with the number, so 3 gives "... Error
// code: 3".
std::string inference_failure_text(int code) {
  switch (code) {
    case -1: return "Failed to calculate the spectrogram for some reason.";
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    default: return "Generic whisper error. Varies depending on the function. Error code: " + std::to_string(code);
  }
}

namespace {

// Raised once, at quit; the library asks between its steps.
std::atomic<bool> g_stopped{false};

// Each check returns its error before the library opens the file.
Result<std::shared_ptr<WhisperModel>> load_model(shell::AppHandle& app, std::string_view name, bool use_gpu) {
  VELTO_TRY(path, model_path(app, name));
  if (!is_model_file(path)) return err("model '" + std::string(name) + "' not downloaded (" + path.string() + ")");
  if (!is_valid_utf8(path.native())) return err("non-utf8 model path");
  // whisper.cpp believes what the file says; a damaged one would end the program inside it.
  if (auto usable = check_model_file(path); !usable) return err("load model: " + usable.error());
  auto model = WhisperModel::load(path.native(), WhisperContextSettings{.use_gpu = use_gpu});
  if (!model) return err("load model: " + model.error());
  return std::move(*model);
}

}  // namespace

Result<std::string> transcribe_local(WhisperCacheCell& cache, shell::AppHandle& app, std::string_view model_name,
                                     std::span<const float> samples, std::optional<std::string_view> language,
                                     bool use_gpu) {
  // Returns before taking the lock, so a short clip neither waits for another recognition nor
  // loads a model.
  if (samples.size() < kMinSpeechSamples) return std::string();

  // Held until return, so no other caller can replace `slot`, and the context the state uses,
  // during inference.
  auto locked = cache.lock();
  std::optional<store::WhisperCache>& slot = *locked;
  if (!slot || slot->model_name != model_name) {
    // A failed load leaves whatever was cached in place.
    VELTO_TRY(model, load_model(app, model_name, use_gpu));
    slot = store::WhisperCache{std::string(model_name), std::move(model)};
  }

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.n_threads = recognition_threads(platform::tasks::usable_processors());
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  // `code` holds a null-terminated copy of the view and lives to the end of the function, past the
  // library call that reads params.language.
  const std::string code(language.value_or(""));
  params.language = language ? code.c_str() : nullptr;
  // A lambda without captures converts to the plain function pointer the library takes; returning
  // true makes it give up.
  params.abort_callback = [](void*) { return g_stopped.load(); };

  auto state = WhisperState::create(slot->context);
  if (!state) return err("create state: " + state.error());

  // The library counts samples in an int.
  if (samples.size() > static_cast<size_t>(INT_MAX)) return err("inference: recording too long");
  int rc = 0;
  try {
    rc = whisper_full_with_state((*state)->context(), (*state)->state(), params, samples.data(),
                                 static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    // The library throws where a model's vocabulary lacks what it looks up.
    return err(std::string("inference: ") + e.what());
  }
  // Any failure after the stop flag is raised is reported as the quit, whatever its code.
  if (rc != 0 && g_stopped.load()) return err("inference: stopped: the program is quitting");
  if (rc != 0) return err("inference: " + inference_failure_text(rc));

  // A negative count reserves nothing and the loop does not run; the text pointers come from the
  // state and are joined before it goes out of scope.
  const int count = whisper_full_n_segments_from_state((*state)->state());
  std::vector<const char*> segments;
  segments.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) segments.push_back(whisper_full_get_segment_text_from_state((*state)->state(), i));
  return join_segment_texts(segments);
}

void stop_local_recognition() { g_stopped.store(true); }

}  // namespace velto::transcribe
