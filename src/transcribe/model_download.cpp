#include "transcribe/model_download.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/build_config.h"
#include "platform/digest/sha1.h"
#include "platform/fs/leftover_files.h"
#include "platform/fs/os_error.h"
#include "platform/fs/output_file.h"
#include "platform/fs/whole_file.h"
#include "platform/http/streamed_get.h"
#include "transcribe/model_files.h"

namespace velto::transcribe {
namespace {

namespace fs = std::filesystem;

// Keeps the file name one path segment of the address whatever the name holds.
std::string url_segment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// model:progress for the first chunk, then at most once per interval, and for the last one: a page
// needs no more, and a fast loopback or LAN transfer would otherwise send thousands a second.
class ProgressEvents {
 public:
  ProgressEvents(shell::AppHandle& app, ModelProgress progress) : app_(app), progress_(std::move(progress)) {}

  void received(uint64_t n) {
    progress_.received += n;
    const auto now = std::chrono::steady_clock::now();
    if (sent_ && now - last_ < kProgressInterval) return;
    send(now);
  }
  void finished() {
    if (progress_.received != sent_received_) send(std::chrono::steady_clock::now());
  }

 private:
  void send(std::chrono::steady_clock::time_point now) {
    (void)app_.emit_all("model:progress", serialize_model_progress(progress_));
    sent_ = true;
    last_ = now;
    sent_received_ = progress_.received;
  }

  shell::AppHandle& app_;
  ModelProgress progress_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_{};
  uint64_t sent_received_ = 0;
};

Result<void> fetch(shell::AppHandle& app, std::string_view name, const fs::path& model, const ModelSource& source) {
  const std::string file_name = "ggml-" + std::string(name) + ".bin";
  const platform::http::StreamedGet get{
      .url = source.base_url + "/" + url_segment(file_name) + "?download=true",
      .idle_timeout = source.stall_timeout,
      .max_bytes = source.max_bytes,
      .texts = {.request = "request: ",
                .status = "status: ",
                .chunk = "download chunk: ",
                .too_large = "download chunk: larger than any model (more than " + std::to_string(source.max_bytes) +
                             " bytes)"},
  };

  std::optional<ProgressEvents> events;
  std::optional<platform::fs::OutputFile> file;
  platform::digest::Sha1 sha1;
  const auto start = [&](std::optional<uint64_t> length) -> Result<void> {
    events.emplace(app, ModelProgress{.model = std::string(name), .received = 0, .total = length.value_or(0)});
    // Partial files of downloads whose process has ended, killed or quit, go first.
    platform::fs::remove_leftovers(model.parent_path());
    // A file of this download's own: another download of the same model, in another process, has
    // another. It is removed on every return below that does not rename it.
    auto created = platform::fs::OutputFile::create_unique(model.parent_path(), "ggml-" + std::string(name) + ".",
                                                           ".part");
    if (!created) return err("create file: " + created.error());
    file.emplace(std::move(*created));
    return ok();
  };
  const auto piece = [&](const std::string& bytes, uint64_t) -> Result<void> {
    if (auto w = file->write(bytes); !w) return err("write: " + w.error());
    sha1.update(bytes);
    events->received(bytes.size());
    return ok();
  };
  VELTO_TRY_VOID(platform::http::streamed_get(get, start, piece));
  events->finished();

  // An error page served with status 200, a body cut short without a length, a changed file: none
  // of them is the published model.
  const std::string digest = sha1.hex_digest();
  if (!digest_accepted(source.digests, name, digest))
    return err("verify: the file received is not the published " + file_name + " (its SHA-1 is " +
               (digest.empty() ? std::string("unknown") : digest) + ")");

  // Flushed to disk before the rename, so a crash cannot leave a short file under the final name.
  if (auto f = file->finish(); !f) return err("write: " + f.error());

  // Whatever else stands at the model's name (a folder, a pipe, a link to no file, a damaged
  // model) is kept beside.
  std::error_code ec;
  if (fs::symlink_status(model, ec).type() != fs::file_type::not_found && !ec && !is_usable_model(model)) {
    if (auto aside = platform::fs::move_aside(model, ".damaged-"); !aside) return err("rename: " + aside.error());
  }
  if (auto r = file->rename_to(model); !r) return err("rename: " + r.error());
  return ok();
}

// Downloads in progress, by model path; later callers wait for the first one's outcome.
struct Running {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Result<void>> outcome;
};

std::mutex g_running_mutex;
std::map<fs::path, std::shared_ptr<Running>> g_running;
// Raised under the Running's mutex waited on: a caller counted here is in its wait before that
// download's outcome can be set.
std::atomic<int> g_waiting{0};

}  // namespace

std::string serialize_model_progress(const ModelProgress& p) {
  nlohmann::ordered_json j;
  j["model"] = p.model;
  j["received"] = p.received;
  j["total"] = p.total;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ModelSource builtin_model_source() {
  return ModelSource{.base_url = kModelBaseUrl, .digests = accepted_model_digests()};
}

int downloads_waited_for() { return g_waiting.load(); }

Result<void> download_model(shell::AppHandle& app, std::string_view name) {
  return download_model(app, name, builtin_model_source());
}

Result<void> download_model(shell::AppHandle& app, std::string_view name, const ModelSource& source) {
  auto model = model_path(app, name);
  if (!model) return Error{std::move(model).error()};
  if (is_usable_model(*model)) return ok();
  // Nothing could be kept for a name without a published digest, so nothing is fetched.
  if (!is_known_model(source.digests, name)) return err("unknown model: " + std::string(name));

  std::shared_ptr<Running> running;
  bool mine = false;
  {
    std::lock_guard g(g_running_mutex);
    auto it = g_running.find(*model);
    if (it != g_running.end()) {
      running = it->second;
    } else {
      // A download that finished since the check above has renamed its file by now.
      if (is_usable_model(*model)) return ok();
      running = std::make_shared<Running>();
      g_running.emplace(*model, running);
      mine = true;
    }
  }

  if (!mine) {
    std::unique_lock lk(running->mutex);
    ++g_waiting;
    running->done.wait(lk, [&] { return running->outcome.has_value(); });
    --g_waiting;
    return *running->outcome;
  }

  Result<void> outcome = fetch(app, name, *model, source);
  {
    std::lock_guard g(g_running_mutex);
    g_running.erase(*model);
  }
  {
    std::lock_guard lk(running->mutex);
    running->outcome = outcome;
  }
  running->done.notify_all();
  return outcome;
}

}  // namespace velto::transcribe
