// Entries that are not regular files, put where a program expects one (a pipe, a folder, links),
// and a bounded wait for a call that must not block on them.
//
//   place(OddEntry::Pipe, dir / "history.json");
//   EXPECT_TRUE(answers_in_time([&] { load_history(app); }, dir));
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace velto::testing {

enum class OddEntry {
  Pipe,  // a FIFO: opening it plainly waits for a peer
  Folder,
  LinkToPipe,  // a link that leads to a FIFO beside it
  LinkToFile,  // a link that leads to a readable file beside it
  DanglingLink,
};

inline const char* odd_entry_name(OddEntry kind) {
  switch (kind) {
    case OddEntry::Pipe: return "pipe";
    case OddEntry::Folder: return "folder";
    case OddEntry::LinkToPipe: return "link to a pipe";
    case OddEntry::LinkToFile: return "link to a file";
    case OddEntry::DanglingLink: return "dangling link";
  }
  return "?";
}

inline constexpr OddEntry kOddEntries[] = {OddEntry::Pipe, OddEntry::Folder, OddEntry::LinkToPipe, OddEntry::LinkToFile,
                                           OddEntry::DanglingLink};

// Puts the entry at path; a link's target goes beside it as "<name>.target" (file_bytes for a file).
inline void place(OddEntry kind, const std::filesystem::path& path, const std::string& file_bytes = "{}") {
  namespace fs = std::filesystem;
  const fs::path target = path.parent_path() / (path.filename().string() + ".target");
  switch (kind) {
    case OddEntry::Pipe: ::mkfifo(path.c_str(), 0600); break;
    case OddEntry::Folder: fs::create_directory(path); break;
    case OddEntry::LinkToPipe:
      ::mkfifo(target.c_str(), 0600);
      fs::create_symlink(target, path);
      break;
    case OddEntry::LinkToFile:
      std::ofstream(target, std::ios::binary) << file_bytes;
      fs::create_symlink(target, path);
      break;
    case OddEntry::DanglingLink: fs::create_symlink(path.parent_path() / "nowhere", path); break;
  }
}

// The type of the entry itself (a link is a link).
inline std::filesystem::file_type entry_type(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type();
}

// Runs fn on its own thread and waits up to 30 s for it. A call that is still blocked then is
// released by opening every FIFO in dir from the other end, so the test fails instead of hanging.
template <class F>
bool answers_in_time(F fn, const std::filesystem::path& dir) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool in_time = done;
  while (!done) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
      if (!e.is_fifo(ec)) continue;
      for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
        const int fd = ::open(e.path().c_str(), flags);
        if (fd >= 0) ::close(fd);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  t.join();
  return in_time;
}

// The permission bits of the entry (links followed), or -1 when it is missing.
inline int mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace velto::testing
