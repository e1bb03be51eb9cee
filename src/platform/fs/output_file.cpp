#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs/leftover_files.h"
#include "platform/fs/os_error.h"

namespace velto::platform::fs {

Result<OutputFile> OutputFile::create_unique(const std::filesystem::path& dir, std::string_view prefix,
                                             std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[48];
    std::snprintf(tag, sizeof tag, "%ld-%u", static_cast<long>(::getpid()), counter++);
    std::string name(prefix);
    name += tag;
    name += suffix;
    std::filesystem::path path = dir / name;
    // Known as being written before it exists, so a sweep for leftovers never takes it.
    register_temp_file(path, TempKind::Download);
    // A new entry only: an existing name (a file another run left, a link, a pipe) is never opened.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
      const int e = errno;
      unregister_temp_file(path);
      if (e == EEXIST) continue;
      return err(os_error_text(e));
    }
    // The umask cannot widen 0600, but a stricter one could keep its owner from reading it.
    if (::fchmod(fd.get(), 0600) != 0) {
      const int e = errno;
      ::unlink(path.c_str());
      unregister_temp_file(path);
      return err(os_error_text(e));
    }
    return OutputFile(fd.release(), std::move(path));
  }
  return err(os_error_text(EEXIST));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  other.path_.clear();
}

OutputFile::~OutputFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  unregister_temp_file(path_);
}

Result<void> OutputFile::write(std::string_view bytes) {
  if (const int e = write_all(fd_.get(), bytes)) return err(os_error_text(e));
  return ok();
}

Result<void> OutputFile::finish() {
  if (::fsync(fd_.get()) != 0) return err(os_error_text(errno));
  if (::close(fd_.release()) != 0) return err(os_error_text(errno));
  return ok();
}

Result<void> OutputFile::rename_to(const std::filesystem::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return err(os_error_text(errno));
  unregister_temp_file(path_);
  path_.clear();
  return ok();
}

}  // namespace velto::platform::fs
