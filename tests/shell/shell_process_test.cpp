// A program on the real shell ends with the code its page asks for, and a restart starts the
// same executable again with the same arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// Runs the host and returns its exit code, -1 when it does not end within the limit (it is
// killed) and -3 when a signal ended it.
int run_host(const std::string& marker, const std::string& mode) {
  velto::test::ChildOptions options;
  options.pipe_stdin = false;
  options.pipe_stdout = false;
  velto::test::ChildProcess host({VELTO_SHELL_HOST, marker, mode}, options);
  const std::optional<int> code = host.wait_exit(std::chrono::seconds(60));
  if (!code) return -1;
  return host.term_signal() ? -3 : *code;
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
