// Whole-file reads and writes.
//
//   FileRead f = read_whole_file(path);                 // Present, Missing or Unreadable
//   auto w = write_file_atomic(path, text);              // ok, or "Permission denied (os error 13)"
//   auto made = create_file_exclusive(path, bytes, Access::OwnerOnly);  // false: it already exists
//   create_private_folder(dir);                          // made or tightened to mode 0700
//
// Writes go to a temporary file in the same folder, are flushed to disk and renamed into place, so
// a reader sees the old contents or the new ones, never a part, and a crash mid-write loses nothing.
// Every error is the system's text in the form of os_error_text(). Safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::platform::fs {

enum class FileState {
  Present,
  Missing,
  NotAFile,    // a folder or another non-regular entry stands at the path
  Unreadable,  // it exists but cannot be opened or read
};

struct FileRead {
  FileState state = FileState::Missing;
  std::string bytes;  // when present
  int error = 0;      // the error number, when not present
};

// Who may read a new file.
enum class Access {
  Default,    // as the umask allows
  OwnerOnly,  // the user alone (mode 0600), whatever the umask
};

// Reads a regular file whole. Never waits: a pipe, a device or a folder at the path is NotAFile,
// and so is a symbolic link when links is Links::Refuse (otherwise it is followed).
enum class Links { Follow, Refuse };
FileRead read_whole_file(const std::filesystem::path& path, Links links = Links::Follow);

// Creates the folder with its missing parents, each for the user alone (mode 0700), and takes the
// rights of group and others away from a folder that is already there.
Result<void> create_private_folder(const std::filesystem::path& dir);

// Takes the rights of group and others away from a regular file (not through a link). Nothing
// happens when there is no such file; failures are ignored.
void make_file_private(const std::filesystem::path& path);

// Replaces the file's whole contents. On failure the old file is unchanged. With Links::Follow, a
// link (or a chain of them) that ends at a regular file is followed: the new file is written
// beside that final target and renamed over it, so the link stays a link. Anything else at the
// path, a link to anything but a regular file too, is replaced by the new file.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                               Access access = Access::Default, Links links = Links::Refuse);

// Creates the file with contents only if it does not exist yet; false when it already does.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view contents, Access access);

// Renames path to "<name><tag>YYYYMMDD-HHMMSS" (with "-2", "-3"... when taken) beside it, never
// replacing another file, for example tag ".unreadable-". Returns the new path.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path, std::string_view tag);

// Flushes a folder, which makes the renames in it durable. Failures are ignored.
void sync_folder(const std::filesystem::path& dir);

}  // namespace velto::platform::fs
