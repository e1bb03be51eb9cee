// A terminal emulator on the test's desktop whose shell copies every byte it is given to a file,
// for tests that paste into a terminal.
//
//   velto::test::TerminalTarget term({"xterm", "-e"}, "XTerm");
//   ASSERT_TRUE(term.start()) << term.failure();   // running, its window has the focus
//   ... paste ...
//   EXPECT_TRUE(term.wait_for_text("ไทย", 60s)) << term.text();
//
// The command is `sh -c 'stty raw -echo; exec cat > FILE'`, so input reaches the
// file byte for byte as the terminal sends it. The emulator runs in a UTF-8 locale. Every wait
// has a limit and sets failure() when it runs out.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace velto::test {

class TerminalTarget {
 public:
  // run: the emulator and the options that come before the command to run in it, which follows
  // as its words, or as one command line in place of an argument "{}"; res_class: the WM_CLASS
  // class its window shows.
  TerminalTarget(std::vector<std::string> run, std::string res_class);
  ~TerminalTarget();  // ends the emulator and what runs in it
  TerminalTarget(const TerminalTarget&) = delete;
  TerminalTarget& operator=(const TerminalTarget&) = delete;

  bool start(std::chrono::milliseconds limit = std::chrono::seconds(120));
  std::string text() const;
  bool wait_for_text(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(60));
  const std::string& failure() const { return failure_; }

 private:
  std::vector<std::string> run_;
  std::string res_class_;
  testing::TempFolder dir_;
  std::filesystem::path out_ = dir_.path() / "typed.txt";
  std::unique_ptr<ChildProcess> child_;
  std::string failure_;
};

}  // namespace velto::test
