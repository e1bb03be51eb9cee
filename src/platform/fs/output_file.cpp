#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/os_error.h"

namespace velto::platform::fs {

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  // Never through a link, and never waiting on a pipe for a reader.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (fd.get() < 0) return err(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(os_error_text(EINVAL));
  // A file left by an earlier run may carry wider rights.
  if ((st.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0600) != 0) return err(os_error_text(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return err(os_error_text(errno));
  return OutputFile(fd.release());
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
