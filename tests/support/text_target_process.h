// Drives tests/support/text_target from a test: starts it, waits until its field has the focus,
// and reads what arrived in the field, byte for byte.
//
//   velto::test::TextTarget target(VELTO_TEXT_TARGET);
//   ASSERT_TRUE(target.start()) << target.failure();
//   ... send keys ...
//   EXPECT_TRUE(target.wait_for_text("ไทย", 30s)) << target.text();
//
// Every wait has a limit and fails with failure() set when it runs out or the program ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace velto::test {

class TextTarget {
 public:
  explicit TextTarget(std::string program);
  ~TextTarget();  // asks it to quit, and kills it when it does not
  TextTarget(const TextTarget&) = delete;
  TextTarget& operator=(const TextTarget&) = delete;

  // Makes start() open the plain Xlib window of a program that answers no ping and, after each
  // keyboard mapping change, reads on only after delay (see text_target.cpp).
  void read_keys_late(std::chrono::milliseconds delay) { late_ms_ = delay.count(); }
  // Starts the program (owning the CLIPBOARD with clipboard, when given) and waits for "ready".
  // "ready" needs the window manager to activate the window, and after many keyboard map
  // changes a loaded window manager works through one notification each before it maps
  // anything new: minutes on a busy machine.
  bool start(std::optional<std::string> clipboard = std::nullopt,
             std::chrono::milliseconds limit = std::chrono::seconds(240));
  // The field's text as last written.
  std::string text() const;
  // Waits until the field holds exactly expected.
  bool wait_for_text(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Empties the field.
  bool clear(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Puts text (one line) on the CLIPBOARD, owned by the target.
  bool own_clipboard(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Ends the program and waits for it; true when it ended by itself with status 0.
  bool quit(std::chrono::milliseconds limit = std::chrono::seconds(30));

  const std::string& failure() const { return failure_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }

 private:
  bool command(const std::string& line, const std::string& answer, std::chrono::milliseconds limit);
  bool read_line(std::string& line, std::chrono::milliseconds limit);

  std::string program_;
  testing::TempFolder dir_;
  std::filesystem::path out_ = dir_.path() / "field.txt";
  std::unique_ptr<ChildProcess> child_;
  std::string failure_;
  long long late_ms_ = -1;  // the late reader's delay; -1 for the GTK field
};

}  // namespace velto::test
