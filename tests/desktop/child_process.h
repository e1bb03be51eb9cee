// A child process with its standard input and output on pipes, read line by line with a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct ChildOptions {
  std::vector<std::string> env;           // "KEY=value", added to the test's own environment
  std::optional<long> file_size_limit;    // bytes; writes past it fail with EFBIG, not a signal
  bool pipe_stdin = true;
  bool merge_stderr = false;  // standard error into the same pipe as standard output
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProcess();  // kills the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void write_line(const std::string& line);
  void close_stdin();
  // The next line of standard output, or none when the time is up or the output has ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads lines until one satisfies pred (each line read is also kept in seen()).
  std::optional<std::string> read_until(const std::function<bool(const std::string&)>& pred,
                                        std::chrono::milliseconds timeout);
  const std::vector<std::string>& seen() const { return seen_; }
  // The exit code once the child has ended within the time, -1 after a signal, none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The signal that ended the child, 0 when none did (or it has not ended).
  int term_signal() const { return signal_; }
  void kill_now();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
  std::optional<int> status_;
  int signal_ = 0;
};

}  // namespace velto::test
