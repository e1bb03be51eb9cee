#include "shell/updater/executable_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace velto::shell::updater {

namespace {

std::string os_error() { return std::strerror(errno); }

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> replace_executable(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return err("updater: install: " + target.string() + ": " + os_error());

  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return err("updater: install: " + target.parent_path().string() + ": " + os_error());

  auto fail = [&](std::string message) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return err(std::move(message));
  };
  if (auto filled = fill(fd); !filled) return fail(std::move(filled).error());
  if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fsync(fd) != 0) return fail("updater: install: " + os_error());
  if (::close(fd) != 0) {
    const std::string e = os_error();
    ::unlink(temp.c_str());
    return err("updater: install: " + e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string e = os_error();
    ::unlink(temp.c_str());
    return err("updater: install: " + e);
  }
  sync_folder(target.parent_path());
  return ok();
}

Result<std::filesystem::path> running_executable() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return err("updater: cannot find the running executable: " + os_error());
  std::string path(buf, static_cast<size_t>(n));
  // The kernel marks an image whose file was renamed over.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

}  // namespace velto::shell::updater
