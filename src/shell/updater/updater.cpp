/*
 * Implements the update check and the install. check_for_update fetches the manifest under a time
 * and a size limit, compares its version with the running one and describes any newer package.
 * download_and_install checks the package's address and signature before fetching, streams the
 * package into an unnamed temporary file under an overall time bound, verifies the whole file
 * against the signature and hands it to extract_executable through replace_executable. update_json
 * and download_event_json render the results for the page.
 */
#include "shell/updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/fs/os_error.h"
#include "platform/fs/unique_fd.h"
#include "platform/http/http_client.h"
#include "platform/http/streamed_get.h"
#include "shell/updater/executable_swap.h"
#include "shell/updater/minisign.h"
#include "shell/updater/package_archive.h"
#include "shell/updater/quantity_text.h"
#include "shell/updater/semantic_version.h"
#include "shell/updater/update_manifest.h"

namespace velto::shell::updater {

namespace {

// Far above any real update manifest.
constexpr size_t kManifestLimit = size_t{1} << 20;

// Reads errno at call time, so it must be called right after the failing call, before anything
// else can change errno.
std::string os_error() { return platform::fs::os_message(errno); }

using Clock = std::chrono::steady_clock;

// libcurl fetches file:, ftp: and more; a package comes from a web server.
bool web_address(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  return starts("https://") || starts("http://");
}

// The update manifest's text, read under the check's time limit and kManifestLimit, with texts
// that say which of them it passed.
Result<std::string> fetch_manifest(const Config& config) {
  const auto started = Clock::now();
  const std::string late = "updater: the update manifest did not arrive within " + span_text(config.check_limit);
  const std::string large = "updater: the update manifest is larger than " + size_text(kManifestLimit);
  // libcurl, which ends the transfer at the limit, may count it reached a few milliseconds early.
  auto too_late = [&] { return Clock::now() - started + std::chrono::milliseconds(50) >= config.check_limit; };
  platform::http::Request req;
  req.url = config.endpoint;
  req.timeout = config.check_limit;
  req.follow_redirects = true;
  auto res = platform::http::send(std::move(req));
  if (!res) return err(too_late() ? late : "updater: " + res.error());
  if (auto s = (*res)->error_for_status(); !s) return err("updater: " + s.error());
  // A length announced above the limit is refused before any of the body is read.
  if ((*res)->content_length() > kManifestLimit) return err(large);
  std::string body;
  while (true) {
    auto chunk = (*res)->chunk();
    if (!chunk) return err(too_late() ? late : "updater: " + chunk.error());
    if (!*chunk) return body;
    // Returning drops the connection: the rest is not read.
    if (body.size() + (*chunk)->size() > kManifestLimit) return err(large);
    body += **chunk;
  }
}

// How long a package download may take, all told.
std::chrono::milliseconds download_bound(const Config& config, std::optional<uint64_t> announced) {
  std::error_code ec;
  const uint64_t program = std::filesystem::file_size(config.executable, ec);
  // The expected size is the announced length, else the running executable's size, else
  // package_limit when that size cannot be read.
  const uint64_t expected = announced ? *announced : ec ? config.package_limit : program;
  // Dividing before multiplying rounds down to whole seconds, and the max with 1 keeps a
  // slowest_rate of 0 from dividing by zero. Example: 5242880 bytes at 8192 bytes/s gives 640 s,
  // above the 10-minute floor; 1048576 bytes gives 128 s, so the floor applies.
  const auto at_rate = std::chrono::milliseconds(expected / std::max<uint64_t>(config.slowest_rate, 1) * 1000);
  return std::max(config.download_floor, at_rate);
}

// The downloaded package: a file of the temporary folder without a name, so it is gone with
// the last descriptor, whatever ends the download.
class TempPackage {
 public:
  TempPackage() = default;
  TempPackage(const TempPackage&) = delete;
  TempPackage& operator=(const TempPackage&) = delete;
  Result<void> create() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) return err("updater: create package file: " + ec.message());
    // O_TMPFILE makes a file with no name in the folder, which the system removes when fd_ closes.
    fd_ = platform::fs::UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.get() >= 0) return ok();
    // Only the errors that mean the file system lacks O_TMPFILE fall back to a named file; any
    // other error fails.
    if (errno != EOPNOTSUPP && errno != EISDIR) return err("updater: create package file: " + os_error());
    // A file system without unnamed files: the name lives only until the unlink below.
    std::string pattern = (folder / "velto-update-XXXXXX").string();
    fd_ = platform::fs::UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd_.get() < 0) return err("updater: create package file: " + os_error());
    // The file is unlinked right after it is created, so from here on it behaves like the unnamed
    // one and lives only as long as the descriptor.
    if (::unlink(pattern.c_str()) != 0) return err("updater: create package file: " + os_error());
    return ok();
  }
  Result<void> append(const std::string& bytes) {
    if (const int e = platform::fs::write_all(fd_.get(), bytes); e != 0)
      return err("updater: write package: " + platform::fs::os_message(e));
    return ok();
  }
  int fd() const { return fd_.get(); }

 private:
  platform::fs::UniqueFd fd_;
};

}  // namespace

std::string release_comment(std::string_view version) { return "velto " + std::string(version); }

Result<Config> config_for(const AppManifest& manifest) {
  if (manifest.updater.endpoints.empty()) return err("updater: no update address is configured");
  Config c;
  // Only the first configured endpoint is used.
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

  VELTO_TRY(body, fetch_manifest(config));
  VELTO_TRY(manifest, parse_update_manifest(body));

  // The dereference cannot meet an empty optional, because parse_update_manifest already refused a
  // version that does not parse. A published version that is equal or older answers no update.
  if (compare(*parse_semantic_version(manifest.version), *current) != std::strong_ordering::greater)
    return std::optional<Update>();
  const auto package = manifest.platforms.find(config.target);
  if (package == manifest.platforms.end())
    return err("updater: the update " + manifest.version + " has no package for " + config.target);
  // An executable that cannot be replaced does not fail the check; its error text goes into
  // install_refusal, which update_json reports as not installable.
  auto replaceable = check_replaceable(config.executable);
  return std::optional<Update>(
      Update{.version = manifest.version,
             .current_version = config.current_version,
             .date = manifest.pub_date,
             .notes = manifest.notes,
             .url = package->second.url,
             .signature = package->second.signature,
             .install_refusal = replaceable ? std::nullopt : std::optional<std::string>(replaceable.error())});
}

Result<void> download_and_install(const Config& config, const Update& update, const DownloadListener& listener) {
  // These refusals all run before streamed_get, so none of them leaves a file or a transfer
  // behind.
  VELTO_TRY_VOID(check_replaceable(config.executable));
  if (!web_address(update.url))
    return err("updater: the package's address is not an http or https address: " + update.url);
  // A key or signature that cannot be read, or one made for another release, refuses the update
  // before anything is fetched.
  VELTO_TRY(key, parse_public_key(config.pubkey));
  VELTO_TRY(signature, parse_signature(update.signature));
  VELTO_TRY_VOID(verify_trusted_comment(key, signature));
  // verify_trusted_comment proves the key signed the comment; this compares the comment with
  // "velto " plus the offered version, so a valid signature for 0.1.0 cannot be served for an
  // update announced as 0.2.0.
  if (signature.trusted_comment != release_comment(update.version))
    return err("updater: the package's signature does not name version " + update.version);

  const platform::http::StreamedGet get{
      .url = update.url,
      .idle_timeout = config.download_idle_limit,
      .max_bytes = config.package_limit,
      .texts = {.request = "updater: ",
                .status = "updater: ",
                .chunk = "updater: ",
                .too_large = "updater: the package is larger than " + size_text(config.package_limit)},
  };
  TempPackage package;
  std::optional<uint64_t> length;
  Clock::time_point started;
  std::chrono::milliseconds bound{};
  // start runs once the server answers: only then is the temporary file created and the clock for
  // the overall bound started, with the bound sized from the announced length if there is one.
  const auto start = [&](std::optional<uint64_t> announced) -> Result<void> {
    VELTO_TRY_VOID(package.create());
    listener({DownloadEvent::Kind::Started, announced});
    length = announced;
    started = Clock::now();
    bound = download_bound(config, announced);
    return ok();
  };
  // Looked at as each chunk arrives: a server that stalls is also caught by the idle limit.
  const auto piece = [&](const std::string& bytes, uint64_t received) -> Result<void> {
    // The elapsed time is checked before each chunk is appended, so a download past its bound
    // stops with a text giving the bytes received and, when known, the announced length.
    if (Clock::now() - started > bound) {
      return err("updater: the download did not finish within " + span_text(bound) + " (" + std::to_string(received) +
                 (length ? " of " + std::to_string(*length) : "") + " bytes arrived); the server sends too slowly");
    }
    VELTO_TRY_VOID(package.append(bytes));
    listener({DownloadEvent::Kind::Progress, bytes.size()});
    return ok();
  };
  VELTO_TRY_VOID(platform::http::streamed_get(get, start, piece));
  listener({DownloadEvent::Kind::Finished, std::nullopt});

  // verify_file reads package.fd() from its start, and extract_executable rewinds it again, so one
  // descriptor serves the signature check and both unpacking passes; the executable is not touched
  // unless the signature verifies.
  VELTO_TRY_VOID(verify_file(key, signature, package.fd()));
  return replace_executable(config.executable,
                            [&](int fd) { return extract_executable(package.fd(), config.executable_limit, fd); });
}

std::string update_json(const Update& update, bool installing) {
  nlohmann::json j = {{"version", update.version},
                      {"currentVersion", update.current_version},
                      {"installable", !update.install_refusal},
                      {"installing", installing}};
  j["date"] = update.date ? nlohmann::json(*update.date) : nlohmann::json(nullptr);
  j["body"] = update.notes ? nlohmann::json(*update.notes) : nlohmann::json(nullptr);
  // The replace error handler turns invalid UTF-8 in the manifest's texts into replacement
  // characters instead of letting dump throw.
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
      // A Progress event without a length is shown as a chunk of 0.
      j = {{"event", "Progress"}, {"data", {{"chunkLength", event.length.value_or(0)}}}};
      break;
    case DownloadEvent::Kind::Finished: j = {{"event", "Finished"}}; break;
  }
  return j.dump();
}

}  // namespace velto::shell::updater
