/*
 * Installs a new executable over an old one through a temporary file beside it. replace_executable
 * first clears temporaries left by killed installs, then lets fill write into a fresh temporary.
 * It gives that file the old mode, flushes it and renames it over the target. Every failure
 * unlinks the temporary. check_replaceable lets a caller refuse early when the folder or file is
 * not writable. running_executable names the file the running image came from.
 */
#include "shell/updater/executable_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/diagnostic_line.h"
#include "platform/fs/os_error.h"
#include "platform/fs/unique_fd.h"
#include "platform/fs/whole_file.h"

namespace velto::shell::updater {

namespace {

std::string os_error() { return platform::fs::os_message(errno); }

// For target "/opt/velto/velto" this gives ".velto.update-", and a temporary becomes
// ".velto.update-1234-aB3xYz".
std::string leftover_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}

// Whether the file beside target named "PREFIX" + rest was left by an install that no longer
// runs. Files made before the name held the process id ("PREFIX" + XXXXXX) count as left once
// no one has written to them for an hour: an install writes its file without pause.
bool left_behind(const std::filesystem::path& file, std::string_view rest) {
  constexpr size_t kRandomPart = 6;
  const size_t dash = rest.find('-');
  // There is no dash, so this is the older name form: exactly six characters after the prefix,
  // judged by its modification time.
  if (dash == std::string_view::npos) {
    if (rest.size() != kRandomPart) return false;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;
    return ::time(nullptr) - st.st_mtime > 3600;
  }
  // For rest "1234-aB3xYz", dash is 4 and six characters follow it. The digits before the dash
  // must parse completely as a positive id, and it must not be this process's id.
  if (rest.size() - dash - 1 != kRandomPart) return false;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0 || pid == ::getpid()) return false;
  // Another user's process answers EPERM: it runs.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::vector<std::filesystem::path> remove_leftover_updates(const std::filesystem::path& target) {
  std::vector<std::filesystem::path> removed;
  const std::string prefix = leftover_prefix(target);
  std::error_code ec;
  // Errors end the scan silently; the files that were not removed stay for the next call.
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // is_regular_file follows links, so the is_symlink check is what keeps a link to a regular
    // file from being unlinked.
    if (!name.starts_with(prefix) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (!left_behind(it->path(), std::string_view(name).substr(prefix.size())) || ::unlink(it->path().c_str()) != 0)
      continue;
    write_diagnostic("[updater] removed " + it->path().string() + ", left by an update that was interrupted");
    removed.push_back(it->path());
  }
  return removed;
}

// Both the folder and the file are checked against the effective ids. The folder needs write
// access for creating the temporary and for the rename; the file is checked as well.
Result<void> check_replaceable(const std::filesystem::path& target) {
  for (const std::filesystem::path& p : {target.parent_path(), target}) {
    if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) != 0)
      return err("updater: Velto cannot be updated from here: " + p.string() + " is not writable (" + os_error() + ")");
  }
  return ok();
}

Result<void> replace_executable(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill) {
  // The old mode is read first; a missing target fails before anything is created.
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return err("updater: install: " + target.string() + ": " + os_error());

  remove_leftover_updates(target);
  std::string temp =
      (target.parent_path() / (leftover_prefix(target) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkostemp replaces the trailing XXXXXX in place, which is why temp is a mutable string and why
  // it holds the real name afterwards.
  platform::fs::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return err("updater: install: " + target.parent_path().string() + ": " + os_error());

  auto fail = [&](std::string message) -> Result<void> {
    // The descriptor is closed before the unlink, and both happen on every failure path.
    fd = platform::fs::UniqueFd();
    ::unlink(temp.c_str());
    return err(std::move(message));
  };
  if (auto filled = fill(fd.get()); !filled) return fail(std::move(filled).error());
  // Masking with 07777 keeps the permission bits together with setuid, setgid and sticky. fsync
  // makes the content durable before the rename makes it visible under the target's name.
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
  // Syncing the folder makes the rename itself durable.
  platform::fs::sync_folder(target.parent_path());
  return ok();
}

Result<std::filesystem::path> running_executable() {
  char buf[PATH_MAX];
  // readlink writes no terminator; the length it returns is used instead, and one byte is kept
  // spare.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return err("updater: cannot find the running executable: " + os_error());
  std::string path(buf, static_cast<size_t>(n));
  // The kernel marks an image whose file was renamed over.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

}  // namespace velto::shell::updater
