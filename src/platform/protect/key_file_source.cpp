#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/protect/key_source.h"

namespace velto::platform::protect {

namespace fs = std::filesystem;

namespace {

std::string system_error(const std::string& what, int e) {
  char buf[256];
  return what + ": " + ::strerror_r(e, buf, sizeof buf) + " (os error " + std::to_string(e) + ")";
}

enum class FileKey { Missing, Damaged, Present };

struct ReadKey {
  FileKey state = FileKey::Missing;
  SealKey key;
};

Result<ReadKey> read_key(const fs::path& path) {
  ReadKey out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return out;
    return err(system_error("key file", errno));
  }
  unsigned char buf[SealKey::kSize + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  auto key = SealKey::from_bytes({reinterpret_cast<const char*>(buf), got});
  ::explicit_bzero(buf, sizeof buf);
  if (!key) {
    out.state = FileKey::Damaged;
    return out;
  }
  out.state = FileKey::Present;
  out.key = *key;
  return out;
}

class KeyFileSource : public KeySource {
 public:
  explicit KeyFileSource(fs::path path) : path_(std::move(path)) {}

  Result<std::optional<SealKey>> find() override {
    VELTO_TRY(read, read_key(path_));
    if (read.state != FileKey::Present) return std::optional<SealKey>();
    return std::optional<SealKey>(read.key);
  }

  Result<SealKey> store_new(const SealKey& key) override {
    VELTO_TRY(read, read_key(path_));
    if (read.state == FileKey::Present) return read.key;
    if (read.state == FileKey::Damaged) VELTO_TRY_VOID(set_aside());
    // Written beside, then linked into place: the link fails if another process got there first.
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), counter++);
    std::string name = ".";
    name += path_.filename().string();
    name += suffix;
    const fs::path tmp = path_.parent_path() / name;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return err(system_error("key file", errno));
    // The umask cannot widen 0600, but a stricter one could make the file unreadable to us.
    ::fchmod(fd, 0600);
    std::string_view bytes = key.bytes();
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    const int werr = errno;
    ::close(fd);
    if (!written) {
      ::unlink(tmp.c_str());
      return err(system_error("key file", werr));
    }
    const int linked = ::link(tmp.c_str(), path_.c_str());
    const int lerr = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
      if (lerr != EEXIST) return err(system_error("key file", lerr));
      VELTO_TRY(theirs, read_key(path_));
      if (theirs.state != FileKey::Present) return err("key file: damaged");
      return theirs.key;
    }
    sync_folder();
    return key;
  }

 private:
  Result<void> set_aside() {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path_.filename().string() + ".damaged-" + stamp;
    for (int n = 1; n < 1000; ++n) {
      const fs::path aside = path_.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return ok();
      if (errno == ENOENT) return ok();
      if (errno != EEXIST) return err(system_error("key file", errno));
    }
    return err(system_error("key file", EEXIST));
    return ok();
  }

  void sync_folder() {
    int fd = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }

  fs::path path_;
};

}  // namespace

std::unique_ptr<KeySource> key_file_source(fs::path path) { return std::make_unique<KeyFileSource>(std::move(path)); }

}  // namespace velto::platform::protect
