// Local recognition: whisper.cpp with a model file from the models folder.
//
//   auto& state = app.state<store::AppState>();
//   Result<std::string> text = transcribe_local(state.whisper_cache, app, "base", pcm16k, "th", false);
//
// The loaded model stays in the cache between calls and is loaded again only for another model
// name. The cache stays locked for the whole call, so concurrent callers run one after another.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"
#include "shell/app_handle.h"
#include "store/app_state.h"

namespace velto::transcribe {

using WhisperCacheCell = Guarded<std::optional<store::WhisperCache>>;

// Recognizes 16 kHz mono samples. Returns the trimmed text (empty for no speech, and at once,
// without touching the cache, for fewer than 4000 samples: a quarter of a second) or an error text:
//   model_path's error, "model '<name>' not downloaded (<path>)", "non-utf8 model path",
//   "load model: ...", "create state: ...", "inference: ...". A file that is no usable model (see
//   model_file_check.h) is refused as "load model: not a usable model file (...)" before the library
//   sees it.
// language: a code such as "th", or none to let the library detect it.
Result<std::string> transcribe_local(WhisperCacheCell& cache, shell::AppHandle& app, std::string_view model_name,
                                     std::span<const float> samples, std::optional<std::string_view> language,
                                     bool use_gpu);

// Ends a recognition under way within one of the library's steps, and refuses every later one,
// with "inference: stopped: the program is quitting"; for the quit.
void stop_local_recognition();

// Compute threads for a machine reporting `logical` processors (0: it cannot tell): 1 to 8, 4 if unknown.
int recognition_threads(unsigned logical);

// The description of a failed full transcription with return code `code` (not 0).
std::string inference_failure_text(int code);

}  // namespace velto::transcribe
