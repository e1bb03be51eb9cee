// Helpers for the audio tests: run one capture for a while, and read what went to stderr.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/capture.h"
#include "shell/headless_shell.h"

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
};

// Runs one capture on host for `length`, calling `midway` (if any) on this thread first after
// `midway_at`. The stop flag goes up at the end and the capture is joined.
inline CaptureRun capture_for(platform::audio::AudioHost& host, const std::string& mic,
                              std::chrono::milliseconds length, std::function<void()> midway = {},
                              std::chrono::milliseconds midway_at = std::chrono::milliseconds(0)) {
  shell::HeadlessShell shell;
  Recorder recorder = new_recorder();
  StopFlag stop = new_stop_flag();
  CaptureRun run{ok()};
  StderrCapture err;
  run.started = std::chrono::steady_clock::now();
  std::thread t([&] { run.result = run_capture(host, shell, stop, recorder, mic); });
  if (midway) {
    std::this_thread::sleep_for(midway_at);
    midway();
    std::this_thread::sleep_for(length - midway_at);
  } else {
    std::this_thread::sleep_for(length);
  }
  stop->store(true);
  t.join();
  run.diagnostics = err.text();
  run.events = shell.events();
  {
    std::lock_guard g(recorder.buffer->mutex);
    run.samples = recorder.buffer->samples;
  }
  run.rate = recorder.sample_rate->load();
  return run;
}

// The audio:levels payloads, in order, each parsed into its numbers; fails the test on any
// payload that is not an array of 22 numbers or went elsewhere than "overlay".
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
    out.push_back(values);
  }
  return out;
}

}  // namespace velto::audio::testing
