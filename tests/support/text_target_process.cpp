/*
 * Runs the text_target program as a child process, with its output file in a per-instance
 * temporary folder, and talks to it one line each way over stdin and stdout. Every step returns
 * false on failure and records why in failure_. start must succeed before clear or own_clipboard
 * can work; until then read_line reports that the program is not running. The destructor calls
 * quit.
 */
#include "support/text_target_process.h"

#include <exception>
#include <vector>

namespace velto::test {

TextTarget::TextTarget(std::string program) : program_(std::move(program)) {}

TextTarget::~TextTarget() { quit(); }

bool TextTarget::start(std::optional<std::string> clipboard, std::chrono::milliseconds limit) {
  std::vector<std::string> args = {program_};
  // The late-reader arguments must come first: the program looks for --late-reader in argv[1] with
  // its delay in argv[2], and for --out in argv[3] and argv[4].
  if (late_ms_ >= 0) {
    args.push_back("--late-reader");
    args.push_back(std::to_string(late_ms_));
  }
  args.push_back("--out");
  args.push_back(out_.string());
  if (clipboard) {
    args.push_back("--clipboard");
    args.push_back(*clipboard);
  }
  try {
    child_ = std::make_unique<ChildProcess>(args);
  } catch (const std::exception& e) {
    return failure_ = std::string("cannot start text_target: ") + e.what(), false;
  }
  std::string line;
  // read_line has already set failure_.
  if (!read_line(line, limit)) return false;
  if (line != "ready") return failure_ = "text_target said: " + line, false;
  return true;
}

bool TextTarget::read_line(std::string& line, std::chrono::milliseconds limit) {
  if (!child_) return failure_ = "text_target is not running", false;
  auto got = child_->read_line(limit);
  if (!got)
    return failure_ = child_->output_ended() ? "text_target ended" : "text_target did not answer in time", false;
  line = std::move(*got);
  return true;
}

bool TextTarget::command(const std::string& line, const std::string& answer, std::chrono::milliseconds limit) {
  if (!child_ || !child_->write_line(line)) return failure_ = "cannot write to text_target", false;
  std::string got;
  if (!read_line(got, limit)) return false;
  if (got != answer) return failure_ = "text_target answered " + got + " to " + line, false;
  return true;
}

std::string TextTarget::text() const { return testing::read_file(out_); }

bool TextTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds limit) {
  if (!testing::wait_for_file(out_, expected, limit))
    return failure_ = "the field did not come to hold the expected text", false;
  return true;
}

bool TextTarget::clear(std::chrono::milliseconds limit) { return command("clear", "cleared", limit); }

bool TextTarget::own_clipboard(const std::string& text, std::chrono::milliseconds limit) {
  return command("clipboard " + text, "owned", limit);
}

bool TextTarget::quit(std::chrono::milliseconds limit) {
  if (!child_) return false;
  // Both "quit" and end of input make the program leave its loop.
  child_->write_line("quit");
  child_->close_stdin();
  const std::optional<int> status = child_->wait_exit(limit);
  child_.reset();  // kills it when it has not ended
  // False when the wait timed out (no status) or the exit status was not zero.
  return status == 0;
}

}  // namespace velto::test
