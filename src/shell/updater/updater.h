// The shell's updater: asks the maker's server whether a newer version is published, then
// downloads its package, checks the package's minisign signature against the build's public key
// and puts the new executable in place of the running one. The page restarts the program.
//
//   updater::Config config = updater::config_for(manifest);
//   auto found = updater::check_for_update(config);           // none: up to date
//   if (found && *found)
//     auto done = updater::download_and_install(config, **found, [](const DownloadEvent& e) { ... });
//
// How a release is signed. The package, a gzip tarball holding the executable, is signed with
// the maker's minisign key in the pre-hashed form (what minisign makes unless told -l) and a
// trusted comment that is exactly "velto " and the version it is published as (release_comment):
//   minisign -S -s velto.key -m velto-0.2.0-linux-x86_64.tar.gz -t 'velto 0.2.0'
// The update manifest names the package's address and the base64 of its ".minisig" text.
// The manifest itself is unsigned, so before fetching anything the updater checks that the
// signature's trusted comment verifies and names the offered version: a package signed for an
// older release cannot be offered as a newer one. A signature in minisign's legacy form is
// refused, a download stops at package_limit, and the package lives in an unnamed file of the
// temporary folder, so neither a failure nor a killed process leaves anything behind.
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
#include <string_view>

#include "base/result.h"
#include "shell/app_definition.h"

namespace velto::shell::updater {

// The target name the update manifest lists this build's package under.
inline constexpr const char* kTarget = "linux-x86_64";

// Far above any real package (tens of MiB), far below what filling the disk would take.
inline constexpr uint64_t kPackageLimit = uint64_t{256} << 20;
// The same for the unpacked executable (a few MiB today).
inline constexpr uint64_t kExecutableLimit = uint64_t{512} << 20;

// The trusted comment of the signature of the release published as version: "velto 0.2.0".
std::string release_comment(std::string_view version);

struct Config {
  std::string endpoint;         // the update manifest's address
  std::string pubkey;           // base64 of a minisign public-key file
  std::string current_version;  // the running program's version
  std::string target = kTarget;
  std::filesystem::path executable;  // what an install replaces
  std::chrono::milliseconds check_limit{std::chrono::seconds(30)};
  // A download that receives nothing for this long fails.
  std::chrono::milliseconds download_idle_limit{std::chrono::seconds(60)};
  // The whole download may take as long as the package needs at slowest_rate (bytes per second;
  // its announced length, else the running executable's size), and never less than
  // download_floor. 8 KiB/s is a poor mobile connection: about 10 minutes for today's program.
  std::chrono::milliseconds download_floor{std::chrono::minutes(10)};
  uint64_t slowest_rate = uint64_t{8} << 10;
  // A package larger than this is refused, announced or not.
  uint64_t package_limit = kPackageLimit;
  // So is a package whose executable is larger than this.
  uint64_t executable_limit = kExecutableLimit;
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
  // Why this process cannot install it (the program's folder or file is not writable); none
  // when it can.
  std::optional<std::string> install_refusal;
};

// None when the published version is not newer than the running one. Fails (with an "updater: "
// text) when the manifest cannot be fetched or read, or a newer version has no package for the
// target. An update this process cannot install is answered with its install_refusal.
Result<std::optional<Update>> check_for_update(const Config& config);

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  // Started: the content length, when the server announced one. Progress: the chunk's length.
  std::optional<uint64_t> length;
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

// Refuses, before anything is fetched, an executable this process cannot replace, a package
// address that is not http or https, and a signature whose trusted comment does not verify or
// does not name update.version ("updater: the package's signature does not name version 0.2.0").
// Then Started, one Progress per chunk received, Finished; then the signature check of the
// package and the install. A package past package_limit fails with "updater: the package is
// larger than 256 MiB", a download past its time bound with a text naming it. Any failure
// leaves the executable untouched.
Result<void> download_and_install(const Config& config, const Update& update, const DownloadListener& listener);

// What the page gets: {"version","currentVersion","date","body","installable","installing"}
// (installing: this process is installing it now), and
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}.
std::string update_json(const Update& update, bool installing = false);
std::string download_event_json(const DownloadEvent& event);

}  // namespace velto::shell::updater
