#include "platform/fs/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/fs/leftover_files.h"
#include "platform/fs/os_error.h"
#include "platform/fs/unique_fd.h"

namespace velto::platform::fs {

namespace stdfs = std::filesystem;

namespace {

// A fresh temporary file beside path, written and flushed; returns its name.
Result<stdfs::path> write_temp_beside(const stdfs::path& path, std::string_view contents, Access access) {
  static std::atomic<unsigned> counter{0};
  const stdfs::path dir = path.parent_path();
  const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), counter++);
    std::string name = ".";
    name += path.filename().string();
    name += suffix;
    stdfs::path tmp = dir / name;
    // Known as being written until the caller has renamed or removed it.
    register_temp_file(tmp, TempKind::Save);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      const int e = errno;
      unregister_temp_file(tmp);
      if (e == EEXIST) continue;
      return err(os_error_text(e));
    }
    int e = 0;
    // The umask cannot widen 0600, but a stricter one could make the file unreadable to its owner.
    if (access == Access::OwnerOnly && ::fchmod(fd.get(), 0600) != 0) e = errno;
    if (e == 0) e = write_all(fd.get(), contents);
    if (e == 0 && ::fsync(fd.get()) != 0) e = errno;
    if (e == 0 && ::close(fd.release()) != 0) e = errno;
    if (e != 0) {
      ::unlink(tmp.c_str());
      unregister_temp_file(tmp);
      return err(os_error_text(e));
    }
    return tmp;
  }
  return err(os_error_text(EEXIST));
}

// Renames without replacing an existing file; EEXIST when the target is taken.
int rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

void sync_folder(const stdfs::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

FileRead read_whole_file(const stdfs::path& path, Links links) {
  FileRead out;
  // Without O_NONBLOCK, opening a pipe waits for a writer that may never come.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    const int e = errno;
    struct stat st {};
    out.error = e;
    if (e == ENOENT)
      out.state = FileState::Missing;
    else if (e == ELOOP && links == Links::Refuse && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      out.state = FileState::NotAFile;
    else
      out.state = FileState::Unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.state = FileState::Unreadable;
    out.error = errno;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.state = FileState::NotAFile;
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return out;
  }
  out.bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.state = FileState::Unreadable;
      out.error = errno;
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
  }
  out.state = FileState::Present;
  return out;
}

namespace {

// mkdir -p with mode 0700 for every folder it makes; 0 or the errno.
int make_folders(const stdfs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  int e = errno;
  if (e == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
    if (const int pe = make_folders(dir.parent_path())) return pe;
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    e = errno;
  }
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return ENOTDIR;
  }
  return e;
}

}  // namespace

Result<void> create_private_folder(const stdfs::path& dir) {
  if (const int e = make_folders(dir)) return err(os_error_text(e));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
  // The umask may have left rights, and older versions made the folder 0755.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) return err(os_error_text(errno));
  return ok();
}

void make_file_private(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0077) == 0) return;
  ::fchmodat(AT_FDCWD, path.c_str(), st.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
}

namespace {

// The regular file at the end of the links at path, or path itself when they end elsewhere.
stdfs::path regular_file_behind(const stdfs::path& path) {
  stdfs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return path;
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const stdfs::path next = stdfs::read_symlink(at, ec);
    if (ec) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return path;
}

}  // namespace

Result<void> write_file_atomic(const stdfs::path& path, std::string_view contents, Access access, Links links) {
  const stdfs::path target = links == Links::Follow ? regular_file_behind(path) : path;
  VELTO_TRY(tmp, write_temp_beside(target, contents, access));
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    unregister_temp_file(tmp);
    return err(os_error_text(e));
  }
  unregister_temp_file(tmp);
  sync_folder(target.parent_path());
  return ok();
}

Result<bool> create_file_exclusive(const stdfs::path& path, std::string_view contents, Access access) {
  VELTO_TRY(tmp, write_temp_beside(path, contents, access));
  const int e = rename_no_replace(tmp, path);
  unregister_temp_file(tmp);
  if (e != 0) {
    ::unlink(tmp.c_str());
    if (e == EEXIST) return false;
    return err(os_error_text(e));
  }
  sync_folder(path.parent_path());
  return true;
}

Result<stdfs::path> move_aside(const stdfs::path& path, std::string_view tag) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = path.filename().string() + std::string(tag) + stamp;
  for (int n = 1; n < 1000; ++n) {
    stdfs::path target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    const int e = rename_no_replace(path, target);
    if (e == 0) {
      sync_folder(path.parent_path());
      return target;
    }
    if (e != EEXIST) return err(os_error_text(e));
  }
  return err(os_error_text(EEXIST));
}

}  // namespace velto::platform::fs
