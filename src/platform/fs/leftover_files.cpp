#include "platform/fs/leftover_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace velto::platform::fs {
namespace {

std::mutex g_mutex;
std::map<std::filesystem::path, TempKind> g_writing;

// "<pid>-<n>" exactly: the pid.
std::optional<long> tag_pid(std::string_view tag) {
  const size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size()) return std::nullopt;
  for (size_t i = 0; i < tag.size(); ++i)
    if (i != dash && (tag[i] < '0' || tag[i] > '9')) return std::nullopt;
  long pid = 0;
  const auto [end, ec] = std::from_chars(tag.data(), tag.data() + dash, pid);
  if (ec != std::errc() || end != tag.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// The writer's pid of a temporary file name of ours, or none for any other name.
std::optional<long> writer_of(std::string_view name) {
  constexpr std::string_view kPart = ".part", kTmp = ".tmp-";
  if (name.size() > kPart.size() && name.substr(name.size() - kPart.size()) == kPart) {
    const std::string_view stem = name.substr(0, name.size() - kPart.size());
    const size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return tag_pid(stem.substr(dot + 1));
  }
  if (name.size() > 1 && name.front() == '.') {
    const size_t at = name.rfind(kTmp);
    if (at == std::string_view::npos || at < 2) return std::nullopt;
    return tag_pid(name.substr(at + kTmp.size()));
  }
  return std::nullopt;
}

bool runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

void register_temp_file(const std::filesystem::path& path, TempKind kind) {
  std::lock_guard g(g_mutex);
  g_writing[path] = kind;
}

void unregister_temp_file(const std::filesystem::path& path) {
  std::lock_guard g(g_mutex);
  g_writing.erase(path);
}

void remove_leftovers(const std::filesystem::path& dir) {
  const long self = static_cast<long>(::getpid());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const auto pid = writer_of(path.filename().native());
    if (!pid) continue;
    std::error_code type_ec;
    // Only the regular files these writes create; a link or a folder of that name is someone else's.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, type_ec)) || type_ec) continue;
    if (*pid == self) {
      // Held under the lock, so a write of ours cannot register the name in between.
      std::lock_guard g(g_mutex);
      if (g_writing.count(path) == 0) ::unlink(path.c_str());
      continue;
    }
    if (!runs(*pid)) ::unlink(path.c_str());
  }
}

}  // namespace velto::platform::fs
