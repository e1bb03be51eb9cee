// A program on the real shell ends with the code its page asks for, and a restart starts the
// same executable again with the same arguments.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

// Runs the host and returns its exit code, or -1 when it does not end within the limit.
int run_host(const std::string& marker, const std::string& mode) {
  std::vector<std::string> args = {VELTO_SHELL_HOST, marker, mode};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, VELTO_SHELL_HOST, nullptr, nullptr, argv.data(), environ) != 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ShellProcess, ThePageEndsTheProgramWithItsCode) {
  velto::testing::TempFolder tmp;
  const auto marker = (tmp.path() / "exit").string();
  EXPECT_EQ(run_host(marker, "exit"), 7);
  EXPECT_EQ(lines(marker).size(), 1u);
}

TEST(ShellProcess, RestartStartsTheSameProgramWithTheSameArguments) {
  velto::testing::TempFolder tmp;
  const auto marker = (tmp.path() / "restart").string();
  EXPECT_EQ(run_host(marker, "restart"), 0);
  const auto runs = lines(marker);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], std::string(VELTO_SHELL_HOST) + " " + marker + " restart");
}

}  // namespace
