/*
 * Starts a program with pipes on its standard streams and reads its output against deadlines. The
 * constructor forks when a file-size limit must be set in the child, and otherwise uses
 * posix_spawnp; it then keeps the parent's pipe ends in in_ and out_. read_line, read_until and
 * read_to_end pull bytes into buffer_ through read_more, which closes out_ at end of output;
 * output_ended() and read_to_end watch for that. status_ caches the reaped exit, so wait_exit,
 * kill_now and the destructor reap the child at most once.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace velto::test {

namespace {

// The test's environment with the child's own entries in place of the same keys; an entry
// without a value ("DISPLAY") removes its key, as putenv does.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  // A key is the text before the first '='. "DISPLAY" has no '=', so the whole entry is its key.
  // For example, extra {"LANG=C", "DISPLAY"} drops the test's LANG and DISPLAY, then adds back
  // only LANG=C.
  auto key = [](const std::string& kv) { return kv.substr(0, kv.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || key(x) == key(kv);
    if (!replaced) env.push_back(kv);
  }
  for (const auto& x : extra)
    if (x.find('=') != std::string::npos) env.push_back(x);
  return env;
}

// The pointers aim into the given strings, so those strings must outlive the result; the trailing
// null ends the list as exec expects.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the pipe ends out of the child, except those dup2 puts on 0, 1 or 2. So
  // once the child ends, no copy of the write end stays open and the reader sees end of output.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(env_strings);
  if (options.file_size_limit) {
    // A limit of the child's own needs code between fork and exec.
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      if (options.own_process_group) setpgid(0, 0);
      if (options.pipe_stdin) dup2(in_pipe[0], 0);
      if (options.pipe_stdout) dup2(out_pipe[1], 1);
      if (options.merge_stderr) {
        dup2(out_pipe[1], 2);
      } else if (options.discard_stderr) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, 2);
      }
      for (int sig : {SIGINT, SIGHUP, SIGTERM}) signal(sig, SIG_DFL);
      // Without this, the default action of SIGXFSZ would end the child when it writes past the
      // limit.
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{static_cast<rlim_t>(*options.file_size_limit), static_cast<rlim_t>(*options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
      environ = env.data();
      execvp(args[0], args.data());
      _exit(127);
    }
  } else {
    // Spawned rather than forked: a fork copies the whole (large, sanitized, many-threaded) test
    // process first, which alone can take longer than what a test times against.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    if (options.merge_stderr) {
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
    } else if (options.discard_stderr) {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // As from a terminal: the test may run as a background job, which ignores SIGINT, and an
    // ignored signal stays ignored across exec.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (options.own_process_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    // posix_spawnp returns an error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
      // The constructor throws here, so no destructor runs; all four ends are closed by hand.
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
      throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
  }
  // Also here, so the group is there before any signal is sent to it.
  if (options.own_process_group) setpgid(pid_, pid_);
  group_ = options.own_process_group;
  // The parent drops the child's ends; while it held the write end of out_pipe, reads would never
  // see end of output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  // With nothing going to the pipe, out_ becomes -1 at once: output_ended() is true and reads
  // return none without waiting.
  if (!options.pipe_stdout && !options.merge_stderr) {
    close(out_);
    out_ = -1;
  }
  // A write to a child that has closed its input then fails with EPIPE, so write_bytes returns
  // false instead of the signal ending the test.
  signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (!status_ && pid_ > 0) kill_now();
}

// With its own group, a negative pid reaches every process in the group that setpgid created with
// the child's pid as its id.
void ChildProcess::send_signal(int sig) {
  if (status_ || pid_ <= 0) return;
  ::kill(group_ ? -pid_ : pid_, sig);
}

void ChildProcess::kill_now() {
  if (status_ || pid_ <= 0) return;
  send_signal(SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  // Marks the child as reaped, so wait_exit returns -1 and later kills do nothing.
  status_ = -1;
}

bool ChildProcess::write_line(const std::string& line) { return write_bytes(line + "\n"); }

bool ChildProcess::write_bytes(const std::string& text) {
  if (in_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered come first. A final piece without a newline stays in buffer_, and
    // only read_to_end returns it.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      seen_.push_back(line);
      return line;
    }
    if (!read_more(deadline)) return std::nullopt;
  }
}

std::optional<std::string> ChildProcess::read_to_end(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // read_more also returns false at end of output, but then out_ is -1, so the loop ends and the
  // buffer is returned. False while out_ is still open means the time ran out.
  while (out_ >= 0)
    if (!read_more(deadline) && out_ >= 0) return std::nullopt;
  return std::exchange(buffer_, {});
}

bool ChildProcess::read_more(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }
}

std::optional<std::string> ChildProcess::read_until(const std::function<bool(const std::string&)>& pred,
                                                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    // Each read_line gets only the time that remains, so the whole call keeps one deadline: with a
    // 1000 ms timeout and 300 ms spent on lines that failed pred, the next read waits about 700
    // ms.
    if (left.count() <= 0) return std::nullopt;
    auto line = read_line(left);
    if (!line) return std::nullopt;
    if (pred(*line)) return line;
  }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGTERM gives status -1, and term_signal() gives SIGTERM; a normal
      // exit(3) gives 3, and signal_ stays 0.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      if (WIFSIGNALED(st)) signal_ = WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace velto::test
