// The settings file "config.json" in the application-data folder.
//
//   Config c = load_config(app);          // never fails: defaults when missing or unreadable
//   if (auto r = save_config(app, c); !r) report(r.error());
//
// Every load points remote recognition at the built-in service and switches it on, and fills an
// empty deviceId with one derived from the file's path; it never writes the file. The file holds
// the two access keys protected; a clear key of an earlier file still loads.
//
// A stored key that cannot be opened (sealed under another user's key, a damaged or replaced key
// file, damaged text) loads as an empty key, with one "[settings] the access keys could not be
// opened (...)" line on stderr that says why; it stays in the file as it is until a save brings a
// new key for that member.
//
// Saves replace the whole file atomically, readable by the user alone. A link that ends at a
// regular file is read and written through: its final target is replaced, the link stays. A file
// that exists but does not read as settings, and anything that is not a regular file (a folder,
// a pipe, a link to one of them or to nothing), is renamed aside ("config.json.unreadable-<time>")
// before the first save replaces it.
//
// Thread-safety: loads and saves may run on any thread and may overlap; a load sees the old file
// or the new one, never a part.
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.h"
#include "platform/protect/data_protection.h"
#include "shell/app_handle.h"
#include "store/records.h"

namespace velto::store {

inline constexpr const char* kConfigFileName = "config.json";
inline constexpr const char* kProtectionKeyFileName = "protection.key";

// The folder from the shell (created with its parents, failures ignored) joined with "config.json";
// "app_data_dir: <reason>" when the shell cannot name the folder.
Result<std::filesystem::path> config_path(shell::AppHandle& app);

// The user's data protection for this application: the Secret Service, else "protection.key" in
// the data folder.
std::shared_ptr<platform::protect::DataProtection> app_data_protection(shell::AppHandle& app);

Config load_config(shell::AppHandle& app);
Config load_config(shell::AppHandle& app, platform::protect::DataProtection& protection);

// Writes the record as given (none of the loader's adjustments). Errors: "app_data_dir: ...", a
// protection failure ("protect: ..."), or the system's write error such as
// "Permission denied (os error 13)"; on any error the file is unchanged.
Result<void> save_config(shell::AppHandle& app, const Config& config);
Result<void> save_config(shell::AppHandle& app, const Config& config, platform::protect::DataProtection& protection);

}  // namespace velto::store
