// The shell's updater: asks the maker's server whether a newer version is published, then
// downloads its package, checks the package's minisign signature against the build's public key
// and puts the new executable in place of the running one. The page restarts the program.
//
//   updater::Config config = updater::config_for(manifest);
//   auto found = updater::check_for_update(config);           // none: up to date
//   if (found && *found)
//     auto done = updater::download_and_install(config, **found, [](const DownloadEvent& e) { ... });
//
// Windows' install modes ("passive") have no meaning here: the package is a tarball, unpacked
// by the updater itself. Thread-safety: both calls block and may run on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/app_manifest.h"

namespace velto::shell::updater {

// The target name the update manifest lists this build's package under.
inline constexpr const char* kTarget = "linux-x86_64";

struct Config {
  std::string endpoint;         // the update manifest's address
  std::string pubkey;           // base64 of a minisign public-key file
  std::string current_version;  // the running program's version
  std::string target = kTarget;
  std::filesystem::path executable;  // what an install replaces
  std::chrono::milliseconds check_limit{std::chrono::seconds(30)};
  // A download that receives nothing for this long fails.
  std::chrono::milliseconds download_idle_limit{std::chrono::seconds(60)};
};

// The manifest's updater settings, its version and the running executable.
Result<Config> config_for(const AppManifest& manifest);

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// None when the published version is not newer than the running one. Fails (with an "updater: "
// text) when the manifest cannot be fetched or read, or a newer version has no package for the
// target.
Result<std::optional<Update>> check_for_update(const Config& config);

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  // Started: the content length, when the server announced one. Progress: the chunk's length.
  std::optional<uint64_t> length;
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

// Started, one Progress per chunk received, Finished; then the signature check and the install.
// Any failure leaves the executable untouched.
Result<void> download_and_install(const Config& config, const Update& update, const DownloadListener& listener);

// What the page gets: {"version","currentVersion","date","body"}, and
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}.
std::string update_json(const Update& update);
std::string download_event_json(const DownloadEvent& event);

}  // namespace velto::shell::updater
