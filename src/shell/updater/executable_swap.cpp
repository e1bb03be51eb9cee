#include "shell/updater/executable_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/fs/os_error.h"
#include "platform/fs/unique_fd.h"
#include "platform/fs/whole_file.h"

namespace velto::shell::updater {

namespace {

std::string os_error() { return platform::fs::os_message(errno); }

}  // namespace

Result<void> replace_executable(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return err("updater: install: " + target.string() + ": " + os_error());

  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  platform::fs::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return err("updater: install: " + target.parent_path().string() + ": " + os_error());

  auto fail = [&](std::string message) -> Result<void> {
    fd = platform::fs::UniqueFd();
    ::unlink(temp.c_str());
    return err(std::move(message));
  };
  if (auto filled = fill(fd.get()); !filled) return fail(std::move(filled).error());
  if (::fchmod(fd.get(), old.st_mode & 07777) != 0 || ::fsync(fd.get()) != 0)
    return fail("updater: install: " + os_error());
  // Closed by hand: a failed close is a failed install.
  if (::close(fd.release()) != 0) {
    const std::string e = os_error();
    ::unlink(temp.c_str());
    return err("updater: install: " + e);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string e = os_error();
    ::unlink(temp.c_str());
    return err("updater: install: " + e);
  }
  platform::fs::sync_folder(target.parent_path());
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
