#include "transcribe/model_download.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/fs/os_error.h"
#include "platform/fs/output_file.h"
#include "platform/fs/whole_file.h"
#include "platform/http/http_client.h"
#include "base/build_config.h"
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

Result<void> fetch(shell::AppHandle& app, std::string_view name, const fs::path& model, std::string_view base_url,
                   std::chrono::milliseconds stall_timeout) {
  platform::http::Request req;
  req.method = "GET";
  req.url = std::string(base_url) + "/" + url_segment("ggml-" + std::string(name) + ".bin") + "?download=true";
  req.follow_redirects = true;
  req.idle_timeout = stall_timeout;

  auto res = platform::http::send(std::move(req));
  if (!res) return err("request: " + res.error());
  auto& response = **res;
  if (auto s = response.error_for_status(); !s) return err("status: " + s.error());

  ModelProgress progress{.model = std::string(name), .received = 0, .total = response.content_length().value_or(0)};

  fs::path part = model;
  part.replace_extension(".part");
  auto file = platform::fs::OutputFile::create(part);
  if (!file) return err("create file: " + file.error());

  while (true) {
    auto chunk = response.chunk();
    if (!chunk) return err("download chunk: " + chunk.error());
    if (!*chunk) break;
    if (auto w = file->write(**chunk); !w) return err("write: " + w.error());
    progress.received += (*chunk)->size();
    (void)app.emit_all("model:progress", serialize_model_progress(progress));
  }
  // Flushed to disk before the rename, so a crash cannot leave a short file under the final name.
  if (auto f = file->finish(); !f) return err("write: " + f.error());

  // Whatever else stands at the model's name (a folder, a pipe, a link to no file) is kept beside.
  std::error_code ec;
  if (fs::symlink_status(model, ec).type() != fs::file_type::not_found && !ec) {
    if (auto aside = platform::fs::move_aside(model, ".damaged-"); !aside) return err("rename: " + aside.error());
  }
  fs::rename(part, model, ec);
  if (ec) return err("rename: " + platform::fs::os_error_text(ec.value()));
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

}  // namespace

std::string serialize_model_progress(const ModelProgress& p) {
  nlohmann::ordered_json j;
  j["model"] = p.model;
  j["received"] = p.received;
  j["total"] = p.total;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<void> download_model(shell::AppHandle& app, std::string_view name) {
  return download_model(app, name, kModelBaseUrl);
}

Result<void> download_model(shell::AppHandle& app, std::string_view name, std::string_view base_url,
                            std::chrono::milliseconds stall_timeout) {
  auto model = model_path(app, name);
  if (!model) return Error{std::move(model).error()};
  if (is_model_file(*model)) return ok();

  std::shared_ptr<Running> running;
  bool mine = false;
  {
    std::lock_guard g(g_running_mutex);
    auto it = g_running.find(*model);
    if (it != g_running.end()) {
      running = it->second;
    } else {
      // A download that finished since the check above has renamed its file by now.
      if (is_model_file(*model)) return ok();
      running = std::make_shared<Running>();
      g_running.emplace(*model, running);
      mine = true;
    }
  }

  if (!mine) {
    std::unique_lock lk(running->mutex);
    running->done.wait(lk, [&] { return running->outcome.has_value(); });
    return *running->outcome;
  }

  Result<void> outcome = fetch(app, name, *model, base_url, stall_timeout);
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
