// Characters per second typed into a GTK text field, counted until the field holds the whole
// 1,000-character mixed text exactly, against `xdotool type` at its default delay. Target: at
// least 500 characters per second, exact every run. Run it on a desktop:
//   tests/support/with-x.sh --no-compositor build/<cfg>/bench/input/input_typing_bench [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/x11_synthesizer.h"
#include "support/text_target_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kLength = 1000;

size_t code_points(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Latin with accents, Thai, Greek, emoji, newlines and tabs, cut at a character boundary.
std::string mixed_text() {
  const std::string piece =
      "Crème brûlée für naïve Öl-Ärger, façade déjà vu. ภาษาไทยสวัสดีครับ ผู้ใหญ่ใจดี\t"
      "Ελληνικά αβγδ ΩΣ 😀👍🏽 ok 42!\n";
  std::string text;
  size_t n = 0;
  for (size_t i = 0; n < kLength; i = (i + 1) % piece.size()) {
    if ((piece[i] & 0xC0) != 0x80) {
      if (n == kLength) break;
      ++n;
    }
    text += piece[i];
  }
  // Finish the last character's bytes.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.pop_back();
  return text;
}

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
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string text = mixed_text();
  const size_t chars = code_points(text);
  velto::test::TextTarget target(VELTO_TEXT_TARGET);
  if (!target.start()) {
    std::fprintf(stderr, "text target: %s\n", target.failure().c_str());
    return 1;
  }

  std::vector<double> ours;
  int exact = 0;
  for (int r = 0; r < runs; ++r) {
    if (!target.clear()) return std::fprintf(stderr, "clear: %s\n", target.failure().c_str()), 1;
    const auto t0 = Clock::now();
    auto synth = velto::platform::input::make_x11_synthesizer();
    if (!synth) return std::fprintf(stderr, "%s\n", synth.error().c_str()), 1;
    if (auto typed = (*synth)->type_text(text); !typed) return std::fprintf(stderr, "%s\n", typed.error().c_str()), 1;
    synth->reset();
    if (target.wait_for_text(text, 120s)) {
      ++exact;
      ours.push_back(static_cast<double>(chars) / std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }

  // xdotool: one run by default (about 12 ms a character); it may lose characters, so the
  // field gets a while to catch up and is then judged as it stands.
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
  std::printf("typing a %zu-character mixed text (%zu bytes) into a GTK text field\n", chars, text.size());
  std::printf("  velto XTEST synthesizer: %8.0f characters/s (median), exact %d of %d runs\n", a, exact, runs);
  std::printf("  xdotool type (default) : %8.0f characters/s (median), exact %d of %zu runs\n", b, theirs_exact,
              theirs.size());
  if (b > 0) std::printf("  ratio velto / xdotool  : %8.1fx\n", a / b);
  std::printf("  target: >= 500 characters/s, exact every run: %s\n", (a >= 500 && exact == runs) ? "met" : "NOT met");
  return 0;
}
