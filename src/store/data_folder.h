// A file in the application-data folder, resolved through the shell. Internal to the store.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::store {

// The folder (created with its parents for the user alone, failures ignored) joined with name;
// "app_data_dir: <reason>" when the shell cannot name the folder. The folder and the file, when
// they are there, lose any rights of group and others.
Result<std::filesystem::path> data_file_path(shell::AppHandle& app, const char* name);

// What a file that exists but cannot be used (also a folder, a pipe or a link in its place) is
// renamed to before it is replaced: "<name>.unreadable-YYYYMMDD-HHMMSS".
inline constexpr const char* kUnreadableTag = ".unreadable-";

}  // namespace velto::store
