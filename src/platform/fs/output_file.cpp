#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/os_error.h"

namespace velto::platform::fs {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return err(os_error_text(errno));
  return OutputFile(fd);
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

}  // namespace velto::platform::fs
