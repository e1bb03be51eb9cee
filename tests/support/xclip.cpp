#include "support/xclip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace velto::test {
namespace {

// Runs xclip with args, its input from in and its output to out (both files; empty: /dev/null);
// its exit status, or -1 when it could not run or did not end within the limit (it is killed).
int run_xclip(std::vector<std::string> args, const std::string& in, const std::string& out) {
  constexpr auto kLimit = std::chrono::seconds(60);
  args.insert(args.begin(), "xclip");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string temp_file(const char* what) {
  static int n = 0;
  return (std::filesystem::temp_directory_path() /
          ("velto-xclip-" + std::to_string(getpid()) + "-" + std::to_string(++n) + "-" + what))
      .string();
}

}  // namespace

bool xclip_put(const std::string& selection, const std::string& type, const std::string& bytes) {
  const std::string in = temp_file("in");
  {
    std::ofstream f(in, std::ios::binary);
    f << bytes;
    if (!f) return false;
  }
  // xclip reads all of it, then serves it from a child of its own and returns.
  const int status = run_xclip({"-selection", selection, "-t", type, "-i"}, in, "");
  std::filesystem::remove(in);
  return status == 0;
}

std::optional<std::string> xclip_get(const std::string& selection, const std::string& type) {
  const std::string out = temp_file("out");
  const int status = run_xclip({"-selection", selection, "-t", type, "-o"}, "", out);
  std::ifstream f(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  if (status != 0) return std::nullopt;
  return bytes;
}

}  // namespace velto::test
