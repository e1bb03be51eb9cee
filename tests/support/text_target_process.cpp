#include "support/text_target_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velto::test {

namespace {
using Clock = std::chrono::steady_clock;
}

TextTarget::TextTarget(std::string program) : program_(std::move(program)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velto-target.XXXXXX").string();
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  out_ = dir_ / "field.txt";
}

TextTarget::~TextTarget() {
  quit();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool TextTarget::start(std::optional<std::string> clipboard, std::chrono::milliseconds limit) {
  if (dir_.empty()) return failure_ = "no temporary folder", false;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return failure_ = "pipe failed", false;
  std::vector<std::string> args = {program_};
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
  pid_ = fork();
  if (pid_ < 0) return failure_ = "fork failed", false;
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program_.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  std::string line;
  if (!read_line(line, limit)) return false;
  if (line != "ready") return failure_ = "text_target said: " + line, false;
  return true;
}

bool TextTarget::read_line(std::string& line, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (auto nl = pending_.find('\n'); nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failure_ = "text_target did not answer in time", false;
    pollfd p{from_child_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) return failure_ = "text_target ended", false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

bool TextTarget::command(const std::string& line, const std::string& answer, std::chrono::milliseconds limit) {
  const std::string msg = line + "\n";
  if (to_child_ < 0 || write(to_child_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()))
    return failure_ = "cannot write to text_target", false;
  std::string got;
  if (!read_line(got, limit)) return false;
  if (got != answer) return failure_ = "text_target answered " + got + " to " + line, false;
  return true;
}

std::string TextTarget::text() const {
  std::ifstream f(out_, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TextTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (text() != expected) {
    if (Clock::now() >= deadline) return failure_ = "the field did not come to hold the expected text", false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool TextTarget::clear(std::chrono::milliseconds limit) { return command("clear", "cleared", limit); }

bool TextTarget::own_clipboard(const std::string& text, std::chrono::milliseconds limit) {
  return command("clipboard " + text, "owned", limit);
}

bool TextTarget::quit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  if (to_child_ >= 0) {
    (void)!write(to_child_, "quit\n", 5);
    close(to_child_);
    to_child_ = -1;
  }
  const auto deadline = Clock::now() + limit;
  int status = 0;
  bool ended = false;
  while (Clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  if (from_child_ >= 0) close(from_child_);
  from_child_ = -1;
  pid_ = -1;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velto::test
