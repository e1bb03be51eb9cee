// A file in the application-data folder, resolved through the shell. Internal to the store.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::store {

// The folder (created with its parents, failures ignored) joined with name; "app_data_dir: <reason>"
// when the shell cannot name the folder.
Result<std::filesystem::path> data_file_path(shell::AppHandle& app, const char* name);

// What a file that exists but cannot be used is renamed to before it is replaced:
// "<name>.unreadable-YYYYMMDD-HHMMSS".
inline constexpr const char* kUnreadableTag = ".unreadable-";

}  // namespace velto::store
