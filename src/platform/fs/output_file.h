// A file written as its bytes arrive, for contents too large to hold in memory.
//
//   auto file = OutputFile::create(part);            // created, or emptied when it exists
//   if (!file) return err("create file: " + file.error());
//   VELTO_TRY_VOID(file->write(chunk));             // every byte, or the system's error
//   VELTO_TRY_VOID(file->finish());                 // flushed to disk and closed
//
// Errors are the system's text in the form of os_error_text(). One thread at a time per file.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/fs/unique_fd.h"

namespace velto::platform::fs {

class OutputFile {
 public:
  // Creates the file for the user alone (mode 0600) or truncates the one that is there. Refuses a
  // link ("Too many levels of symbolic links (os error 40)"), a pipe or another non-regular entry
  // at once.
  static Result<OutputFile> create(const std::filesystem::path& path);

  Result<void> write(std::string_view bytes);
  // Flushes the contents to disk and closes the file; a rename after it cannot expose a short file.
  Result<void> finish();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace velto::platform::fs
