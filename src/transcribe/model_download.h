// Fetching a model file into the models folder, with model:progress events to every window.
//
//   auto r = download_model(app, "base");   // ok at once when a usable ggml-base.bin is there
//   if (!r) show(r.error());                // "status: HTTP status client error (404 Not Found) ..."
//
// Only the models of the digest table (model_digests.h) are fetched. The body goes to a temporary
// file of this download's own ("ggml-<name>.<pid>-<n>.part"), its SHA-1 computed as it arrives;
// only a file whose digest the table lists for the name is renamed to "ggml-<name>.bin", so a
// half-written, cut or foreign file (an HTML page served with status 200) is never taken for a
// model; one that stands there but fails the model check (cut short, changed) is downloaded again
// and kept aside as "ggml-<name>.bin.damaged-<time>" once the new one is in. Every failure
// removes the temporary file, and a download first removes those that ended processes left
// (leftover_files.h). There is no whole-request limit; a transfer that brings no byte for 60 s is
// abandoned as a failed chunk ("download chunk: no data for 60 s after N of M bytes", and the
// like for a connection closed or reset, a malformed chunk), and a body longer than any model is
// abandoned at the bound. model:progress goes out for the first chunk, then at most every
// 50 ms, and for the last chunk.
// A second call for a model whose download is running in this process starts nothing and answers
// with the running download's outcome; another process downloads into a file of its own, and the
// last complete file wins the rename. Blocks the calling thread; run it on a worker.
//
// Error texts: model_path's, "unknown model: <name>", "request: ...", "status: ...",
// "create file: ...", "download chunk: ...", "write: ...", "verify: ...", "rename: ...".
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_handle.h"
#include "transcribe/model_digests.h"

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
// Above the largest model (large-v3, 3,095,033,483 bytes) with a margin.
inline constexpr uint64_t kMaxModelBytes = uint64_t{4} << 30;
inline constexpr std::chrono::milliseconds kProgressInterval{50};

// Where a model comes from and what counts as one.
struct ModelSource {
  std::string base_url;                  // the repository; the file is base_url + "/ggml-<name>.bin?download=true"
  std::span<const ModelDigest> digests;  // the names that may be fetched and the digests kept
  uint64_t max_bytes = kMaxModelBytes;
  std::chrono::milliseconds stall_timeout = kDownloadStallTimeout;
};

// The built-in repository (VELTO_MODEL_BASE_URL) and accepted_model_digests().
ModelSource builtin_model_source();

Result<void> download_model(shell::AppHandle& app, std::string_view name);
Result<void> download_model(shell::AppHandle& app, std::string_view name, const ModelSource& source);

// How many calls are waiting for the outcome of a download another call of this process runs.
int downloads_waited_for();

}  // namespace velto::transcribe
