#include "shell/updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/http/http_client.h"
#include "shell/updater/executable_swap.h"
#include "shell/updater/minisign.h"
#include "shell/updater/package_archive.h"
#include "shell/updater/semantic_version.h"
#include "shell/updater/update_manifest.h"

namespace velto::shell::updater {

namespace {

// Far above any real update manifest.
constexpr size_t kManifestLimit = size_t{1} << 20;

std::string os_error() { return std::strerror(errno); }

// The downloaded package in the temporary folder, removed when done.
class TempPackage {
 public:
  ~TempPackage() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Result<void> create() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-update-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return err("updater: create package file: " + os_error());
    path_ = pattern;
    return ok();
  }
  Result<void> append(const std::string& bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return err("updater: write package: " + os_error());
      p += w;
      n -= static_cast<size_t>(w);
    }
    return ok();
  }
  Result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return err("updater: write package: " + os_error());
    return ok();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace

Result<Config> config_for(const AppManifest& manifest) {
  if (manifest.updater.endpoints.empty()) return err("updater: no update address is configured");
  Config c;
  c.endpoint = manifest.updater.endpoints.front();
  c.pubkey = manifest.updater.pubkey;
  c.current_version = manifest.version;
  VELTO_TRY(exe, running_executable());
  c.executable = std::move(exe);
  return c;
}

Result<std::optional<Update>> check_for_update(const Config& config) {
  const auto current = parse_semantic_version(config.current_version);
  if (!current) return err("updater: the running version " + config.current_version + " is not a semantic version");

  platform::http::Request req;
  req.url = config.endpoint;
  req.timeout = config.check_limit;
  req.follow_redirects = true;
  req.max_body_bytes = kManifestLimit;
  auto res = platform::http::send(std::move(req));
  if (!res) return err("updater: " + res.error());
  if (auto s = (*res)->error_for_status(); !s) return err("updater: " + s.error());
  auto body = (*res)->text();
  if (!body) return err("updater: " + body.error());
  VELTO_TRY(manifest, parse_update_manifest(*body));

  if (compare(*parse_semantic_version(manifest.version), *current) != std::strong_ordering::greater)
    return std::optional<Update>();
  const auto package = manifest.platforms.find(config.target);
  if (package == manifest.platforms.end())
    return err("updater: the update " + manifest.version + " has no package for " + config.target);
  return std::optional<Update>(Update{.version = manifest.version,
                                      .current_version = config.current_version,
                                      .date = manifest.pub_date,
                                      .notes = manifest.notes,
                                      .url = package->second.url,
                                      .signature = package->second.signature});
}

Result<void> download_and_install(const Config& config, const Update& update, const DownloadListener& listener) {
  // A key or signature that cannot be read refuses the update before anything is fetched.
  VELTO_TRY(key, parse_public_key(config.pubkey));
  VELTO_TRY(signature, parse_signature(update.signature));

  platform::http::Request req;
  req.url = update.url;
  req.follow_redirects = true;
  req.idle_timeout = config.download_idle_limit;
  auto res = platform::http::send(std::move(req));
  if (!res) return err("updater: " + res.error());
  auto& response = **res;
  if (auto s = response.error_for_status(); !s) return err("updater: " + s.error());

  TempPackage package;
  VELTO_TRY_VOID(package.create());
  listener({DownloadEvent::Kind::Started, response.content_length()});
  while (true) {
    auto chunk = response.chunk();
    if (!chunk) return err("updater: " + chunk.error());
    if (!*chunk) break;
    VELTO_TRY_VOID(package.append(**chunk));
    listener({DownloadEvent::Kind::Progress, (*chunk)->size()});
  }
  VELTO_TRY_VOID(package.close());
  listener({DownloadEvent::Kind::Finished, std::nullopt});

  VELTO_TRY_VOID(verify_file(key, signature, package.path()));
  const std::string name = config.executable.filename().string();
  return replace_executable(config.executable,
                            [&](int fd) { return extract_executable(package.path(), name, fd); });
}

std::string update_json(const Update& update) {
  nlohmann::json j = {{"version", update.version}, {"currentVersion", update.current_version}};
  j["date"] = update.date ? nlohmann::json(*update.date) : nlohmann::json(nullptr);
  j["body"] = update.notes ? nlohmann::json(*update.notes) : nlohmann::json(nullptr);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string download_event_json(const DownloadEvent& event) {
  nlohmann::json j;
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      j = {{"event", "Started"},
           {"data", {{"contentLength", event.length ? nlohmann::json(*event.length) : nlohmann::json(nullptr)}}}};
      break;
    case DownloadEvent::Kind::Progress:
      j = {{"event", "Progress"}, {"data", {{"chunkLength", event.length.value_or(0)}}}};
      break;
    case DownloadEvent::Kind::Finished:
      j = {{"event", "Finished"}};
      break;
  }
  return j.dump();
}

}  // namespace velto::shell::updater
