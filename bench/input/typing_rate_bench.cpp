// Typing under full CPU load: the mixed text (Latin with accents, symbols, Thai, Greek, emoji
// outside the BMP, newline and tab) typed RUNS times into a GTK text field while every core runs
// LOOPS busy shell loops, against `xdotool type` at its default delay under the same load in the
// same run. Printed: exact runs (N of RUNS) and characters per second, counted until the field
// holds the whole text. Target: exact every run, at least 500 characters per second.
//   tests/support/with-x.sh --no-compositor build/<cfg>/bench/input/input_typing_bench [RUNS [LOOPS]]
// RUNS defaults to 50, LOOPS (per core) to 6; LOOPS 0 measures a quiet machine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/x11_synthesizer.h"
#include "support/text_target_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t code_points(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

const std::string kMixed = "Crème brûlée, naïve façade — Ärger über Öl! ABC xyz 0123 !@#$%^&*()_+{}|:\"<>?~`\n"
                           "ภาษาไทย สวัสดีครับ ผู้ใหญ่\tΕλληνικά: αβγδ ΩΣ\n"
                           "😀 👍🏽 done.";

// Busy shell loops, ended when this goes out of scope.
class Load {
 public:
  explicit Load(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execlp("sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One run of `xdotool type`; seconds until it has ended, or -1 when it failed to run.
double xdotool_type(const std::string& text) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("xdotool", "xdotool", "type", "--", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int per_core = argc > 2 ? std::max(0, std::atoi(argv[2])) : 6;
  const std::string& text = kMixed;
  const size_t chars = code_points(text);
  velto::test::TextTarget target(VELTO_TEXT_TARGET);
  if (!target.start()) {
    std::fprintf(stderr, "text target: %s\n", target.failure().c_str());
    return 1;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  Load load(per_core * static_cast<int>(cores));

  std::vector<double> ours;
  int exact = 0;
  for (int r = 0; r < runs; ++r) {
    if (!target.clear()) return std::fprintf(stderr, "clear: %s\n", target.failure().c_str()), 1;
    // A lender of its own each run: every run starts from the keyboard's own map, as a first
    // delivery does, and gives its key codes back when it ends.
    velto::platform::input::X11KeyLender lender;
    const auto t0 = Clock::now();
    auto synth = velto::platform::input::make_x11_synthesizer(lender);
    if (!synth) return std::fprintf(stderr, "%s\n", synth.error().c_str()), 1;
    if (auto typed = (*synth)->type_text(text); !typed) return std::fprintf(stderr, "%s\n", typed.error().c_str()), 1;
    synth->reset();
    if (target.wait_for_text(text, 60s)) {
      ++exact;
      ours.push_back(static_cast<double>(chars) / std::chrono::duration<double>(Clock::now() - t0).count());
    } else {
      std::fprintf(stderr, "run %d: got \"%s\"\n", r, target.text().c_str());
    }
  }

  // xdotool (about 12 ms a character by default): a fifth as many runs. It may lose characters,
  // so the field gets a while to catch up and is then judged as it stands.
  std::vector<double> theirs;
  int theirs_exact = 0;
  const int xdo_runs = std::max(1, runs / 5);
  for (int r = 0; r < xdo_runs; ++r) {
    if (!target.clear()) return 1;
    const double secs = xdotool_type(text);
    if (secs < 0) {
      std::fprintf(stderr, "xdotool type failed\n");
      break;
    }
    theirs.push_back(static_cast<double>(chars) / secs);
    if (target.wait_for_text(text, 10s)) ++theirs_exact;
  }

  const double a = median(ours), b = median(theirs);
  std::printf("typing a %zu-character mixed text (%zu bytes) into a GTK text field, %zu busy loops on %u cores\n",
              chars, text.size(), load.size(), cores);
  std::printf("  velto XTEST synthesizer: %8.0f characters/s (median), exact %d of %d runs\n", a, exact, runs);
  std::printf("  xdotool type (default) : %8.0f characters/s (median), exact %d of %zu runs\n", b, theirs_exact,
              theirs.size());
  if (b > 0) std::printf("  ratio velto / xdotool  : %8.1fx\n", a / b);
  std::printf("  target: >= 500 characters/s, exact every run: %s\n", (a >= 500 && exact == runs) ? "met" : "NOT met");
  return 0;
}
