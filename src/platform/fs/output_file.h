// A file written as its bytes arrive, for contents too large to hold in memory: a fresh temporary
// file of its own beside the final name, renamed into place once complete.
//
//   auto file = OutputFile::create_unique(dir, "ggml-base.", ".part");   // dir/ggml-base.<pid>-<n>.part
//   if (!file) return err("create file: " + file.error());
//   VELTO_TRY_VOID(file->write(chunk));             // every byte, or the system's error
//   VELTO_TRY_VOID(file->finish());                 // flushed to disk and closed
//   VELTO_TRY_VOID(file->rename_to(final_path));    // atomic; replaces what stands there
//
// The file is created new (never an existing one, never through a link), so no other writer, in
// this process or another, shares it. Until rename_to succeeds the object owns the file and removes
// it when it goes: a failed or abandoned write leaves nothing behind.
// Errors are the system's text in the form of os_error_text(). One thread at a time per file.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/fs/unique_fd.h"

namespace velto::platform::fs {

class OutputFile {
 public:
  // Creates "<dir>/<prefix><pid>-<n><suffix>" for the user alone (mode 0600), with the first free n.
  static Result<OutputFile> create_unique(const std::filesystem::path& dir, std::string_view prefix,
                                          std::string_view suffix);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return path_; }
  Result<void> write(std::string_view bytes);
  // Flushes the contents to disk and closes the file; a rename after it cannot expose a short file.
  Result<void> finish();
  // Gives the finished file its final name, replacing any file of that name; the object then owns
  // nothing. On failure the temporary file stays owned (and removed with the object).
  Result<void> rename_to(const std::filesystem::path& target);

 private:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;  // empty once renamed
};

}  // namespace velto::platform::fs
