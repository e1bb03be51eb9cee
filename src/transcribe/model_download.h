// Fetching a model file into the models folder, with model:progress events to every window.
//
//   auto r = download_model(app, "base");   // ok at once when ggml-base.bin is already there
//   if (!r) show(r.error());                // "status: HTTP status client error (404 Not Found) ..."
//
// The body goes to "ggml-<name>.part" as it arrives and is renamed to "ggml-<name>.bin" at its
// end, so a half-written model is never taken for a present one. There is no whole-request
// limit; a transfer that brings no byte for 60 s is abandoned as a failed chunk.
// A second call for a model whose download is running starts nothing and answers with the
// running download's outcome. Blocks the calling thread; run it on a worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::transcribe {

// Payload of model:progress.
struct ModelProgress {
  std::string model;
  uint64_t received = 0;  // bytes written to the temporary file so far
  uint64_t total = 0;     // the announced length, 0 when the server gave none
};

// {"model":"base","received":1024,"total":0}, compact.
std::string serialize_model_progress(const ModelProgress& p);

inline constexpr std::chrono::seconds kDownloadStallTimeout{60};

// From the built-in model repository.
Result<void> download_model(shell::AppHandle& app, std::string_view name);
// From base_url + "/ggml-<name>.bin?download=true".
Result<void> download_model(shell::AppHandle& app, std::string_view name, std::string_view base_url,
                            std::chrono::milliseconds stall_timeout = kDownloadStallTimeout);

}  // namespace velto::transcribe
