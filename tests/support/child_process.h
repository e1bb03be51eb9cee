// A child process with its standard input and output on pipes, read line by line with a limit: how
// the tests and benchmarks start other programs. A program named without a slash is looked up on PATH.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct ChildOptions {
  std::vector<std::string> env;         // "KEY=value", added to the test's own environment; "KEY" removes it
  std::optional<long> file_size_limit;  // bytes; writes past it fail with EFBIG, not a signal
  bool pipe_stdin = true;
  bool pipe_stdout = true;         // false: the child writes where the test does
  bool merge_stderr = false;       // standard error into the same pipe as standard output
  bool discard_stderr = false;     // standard error to /dev/null
  bool own_process_group = false;  // signals from send_signal() and kill_now() reach the whole group
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~ChildProcess();  // kills the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False when the line could not be written whole (the child has closed its input or ended).
  bool write_line(const std::string& line);
  bool write_bytes(const std::string& bytes);
  void close_stdin();
  // The next line of standard output, or none when the time is up or the output has ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads lines until one satisfies pred (each line read is also kept in seen()).
  std::optional<std::string> read_until(const std::function<bool(const std::string&)>& pred,
                                        std::chrono::milliseconds timeout);
  const std::vector<std::string>& seen() const { return seen_; }
  // Everything left of standard output once it has ended, byte for byte; none when the time is up first.
  std::optional<std::string> read_to_end(std::chrono::milliseconds timeout);
  // Whether standard output has ended: no line will come any more.
  bool output_ended() const { return out_ < 0; }
  // The exit code once the child has ended within the time, -1 after a signal, none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // The signal that ended the child, 0 when none did (or it has not ended).
  int term_signal() const { return signal_; }
  // To the child, or to its whole group.
  void send_signal(int sig);
  void kill_now();

 private:
  pid_t pid_ = -1;
  bool group_ = false;
  // Reads what has come by the deadline into buffer_; false when nothing more can come by then.
  bool read_more(std::chrono::steady_clock::time_point deadline);

  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
  std::optional<int> status_;
  int signal_ = 0;
};

}  // namespace velto::test
