// Helpers for the audio tests: run one capture until what it recorded is enough, and read what
// went to stderr.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/capture.h"
#include "support/headless_shell.h"

namespace velto::audio::testing {

// Sends the process's stderr to a temporary file until text() or the destructor.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far; stderr stays redirected.
  std::string so_far() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    std::string out;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fileno(file_), buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

  // Restores stderr and returns everything written meanwhile.
  std::string text() {
    restore();
    return text_;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
    std::fclose(file_);
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The audio layer's own lines only (sanitizers may write too).
inline std::vector<std::string> audio_lines(const std::string& text) {
  std::vector<std::string> out;
  for (auto& l : lines_of(text))
    if (l.rfind("[audio]", 0) == 0) out.push_back(l);
  return out;
}

struct CaptureRun {
  Result<void> result;
  std::vector<shell::EmittedEvent> events;  // every event the shell saw
  std::vector<float> samples;
  uint32_t rate = 0;
  std::string diagnostics;  // stderr during the capture
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::duration elapsed{};  // from the start until the capture was joined
  bool reached = false;                           // the condition held before the limit
};

// What a running capture has produced so far, as the test thread sees it.
struct CaptureProgress {
  size_t samples = 0;
  size_t level_payloads = 0;
  // The latest payload holds measured levels: not the 22 zeros sent before the first block.
  // (Steady levels go out once, so this, not a count, tells that a block has been metered.)
  bool measured_levels = false;
  std::string diagnostics;  // stderr so far
  std::chrono::steady_clock::duration elapsed{};
};
using CaptureCondition = std::function<bool(const CaptureProgress&)>;

// Runs one capture on host until `enough` holds for what has been recorded so far, or the capture
// ends by itself, or `limit` passes. `midway` (if any) runs once on this thread as soon as
// `midway_when` holds, and `enough` is only checked after it. Then the stop flag goes up and the
// capture is joined.
inline CaptureRun capture_until(platform::audio::AudioHost& host, const std::string& mic, CaptureCondition enough,
                                std::function<void()> midway = {}, CaptureCondition midway_when = {},
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  shell::HeadlessShell shell;
  Recorder recorder = new_recorder();
  StopFlag stop = new_stop_flag();
  CaptureRun run{ok()};
  StderrCapture err;
  std::atomic<bool> ended{false};
  run.started = std::chrono::steady_clock::now();
  std::thread t([&] {
    run.result = run_capture(host, shell, stop, recorder, mic);
    ended = true;
  });
  bool midway_done = !midway;
  while (!ended) {
    CaptureProgress p;
    {
      std::lock_guard g(recorder.buffer->mutex);
      p.samples = recorder.buffer->samples.size();
    }
    const auto levels = shell.events_named("audio:levels");
    p.level_payloads = levels.size();
    p.measured_levels = !levels.empty() && levels.back().payload != levels_json(LevelValues{});
    p.diagnostics = err.so_far();
    p.elapsed = std::chrono::steady_clock::now() - run.started;
    if (!midway_done) {
      if (midway_when(p)) {
        midway();
        midway_done = true;
        continue;  // look again at what the midway step changed
      }
    } else if (enough(p)) {
      run.reached = true;
      break;
    }
    if (p.elapsed > limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling interval only
  }
  stop->store(true);
  t.join();
  run.elapsed = std::chrono::steady_clock::now() - run.started;
  run.diagnostics = err.text();
  run.events = shell.events();
  {
    std::lock_guard g(recorder.buffer->mutex);
    run.samples = recorder.buffer->samples;
  }
  run.rate = recorder.sample_rate->load();
  return run;
}

// Samples of `seconds` at `rate`.
inline size_t samples_in(double seconds, uint32_t rate) { return static_cast<size_t>(seconds * rate); }

// The largest count of `per_second` things that can happen in `d`, with a little room.
inline size_t at_most_in(std::chrono::steady_clock::duration d, double per_second, double slack_seconds = 0.3) {
  return static_cast<size_t>((std::chrono::duration<double>(d).count() + slack_seconds) * per_second);
}

// The audio:levels payloads, in order, each parsed into its numbers; fails the test on any
// payload that is not an array of 22 numbers or went elsewhere than "overlay", and on one that
// repeats the payload before it (the overlay already holds those levels).
inline std::vector<std::vector<double>> level_payloads(const std::vector<shell::EmittedEvent>& events) {
  std::vector<std::vector<double>> out;
  for (const auto& e : events) {
    if (e.event != "audio:levels") continue;
    EXPECT_EQ(e.target, "overlay");
    auto j = nlohmann::json::parse(e.payload, nullptr, false);
    EXPECT_TRUE(j.is_array() && j.size() == 22) << e.payload;
    if (!j.is_array()) continue;
    std::vector<double> values;
    for (auto& v : j) {
      EXPECT_TRUE(v.is_number()) << e.payload;
      values.push_back(v.is_number() ? v.get<double>() : -1);
    }
    EXPECT_TRUE(out.empty() || out.back() != values) << "sent again: " << e.payload;
    out.push_back(values);
  }
  return out;
}

}  // namespace velto::audio::testing
