// Whole-file reads and writes for the store's files.
//
// Writes go to a temporary file in the same folder, are flushed to disk and renamed into place, so
// a reader sees the old contents or the new ones, never a part, and a crash mid-write loses nothing.
// A file that exists but cannot be used is renamed aside before it is replaced, never deleted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::store {

enum class FileState { Present, Missing, Unreadable };

struct FileRead {
  FileState state = FileState::Missing;
  std::string bytes;  // when present
};

FileRead read_whole_file(const std::filesystem::path& path);

// Replaces the file's whole contents. New files get mode (less the umask). On failure the error is
// the system's text, for example "Permission denied (os error 13)", and the old file is unchanged.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0666);

// Creates the file with contents only if it does not exist yet; false when it already does.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view contents, unsigned mode);

// Renames path to "<name>.unreadable-YYYYMMDD-HHMMSS" (with "-2", "-3"... when taken) beside it,
// never replacing another file. Returns the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path);

// The system's text for an error number, as "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace velto::store
