// A file in the application-data folder, resolved through the shell. Internal to the store.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/fs/whole_file.h"
#include "shell/app_handle.h"

namespace velto::store {

// The folder (created with its parents for the user alone, failures ignored) joined with name;
// "app_data_dir: <reason>" when the shell cannot name the folder. The folder and the file, when
// they are there, lose any rights of group and others.
Result<std::filesystem::path> data_file_path(shell::AppHandle& app, const char* name);

// What a file that exists but cannot be used (also a folder, a pipe, or a link to one of them or
// to nothing, in its place) is renamed to before it is replaced:
// "<name>.unreadable-YYYYMMDD-HHMMSS".
inline constexpr const char* kUnreadableTag = ".unreadable-";

// Reads a data file whole. A link that ends at a regular file is read through (people keep their
// settings in a folder of their own and link them into place); any other link, like a folder,
// a pipe or a device, is NotAFile, answered at once.
platform::fs::FileRead read_data_file(const std::filesystem::path& path);

// Replaces a data file atomically, for the user alone. Through a link that ends at a regular file
// the final target is replaced and the link stays; anything else at the path is replaced.
Result<void> write_data_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace velto::store
