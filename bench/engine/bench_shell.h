// The headless shell the engine benchmarks run on: AppState, a synthesizer that notes when the
// paste keystroke goes out, and recognition on a loopback service that answers at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/dictation_session.h"
#include "platform/input/input_synthesizer.h"
#include "store/app_state.h"
#include "support/headless_shell.h"
#include "support/loopback.h"

namespace velto::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The moment the "v" of Ctrl+V (or the typed text) reached the synthesizer.
class DeliveryClock {
 public:
  // Stores the current time and wakes every waiter; a later mark replaces an earlier one.
  void mark() {
    std::lock_guard g(mutex_);
    at_ = Clock::now();
    cv_.notify_all();
  }
  // Clears the mark so the next wait blocks until a new delivery; without it, wait returns the
  // previous mark at once.
  void reset() {
    std::lock_guard g(mutex_);
    at_.reset();
  }
  // Returns at once if a mark is already held, otherwise waits up to limit; gives none when
  // nothing was marked in time.
  std::optional<Clock::time_point> wait(std::chrono::milliseconds limit) {
    std::unique_lock lk(mutex_);
    cv_.wait_for(lk, limit, [&] { return at_.has_value(); });
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Clock::time_point> at_;
};

// Only type_text and click mark the clock; press and release do nothing, so holding a modifier
// does not count as delivery.
class MarkingSynthesizer : public platform::input::InputSynthesizer {
 public:
  explicit MarkingSynthesizer(std::shared_ptr<DeliveryClock> c) : clock_(std::move(c)) {}
  Result<void> type_text(std::string_view) override {
    clock_->mark();
    return {};
  }
  Result<void> press(platform::input::Key) override { return {}; }
  Result<void> release(platform::input::Key) override { return {}; }
  Result<void> click(platform::input::Key) override {
    clock_->mark();
    return {};
  }
  platform::input::WindowClass focused_class() override { return {}; }

 private:
  std::shared_ptr<DeliveryClock> clock_;
};

class BenchShell : public shell::HeadlessShell {
 public:
  // Every synthesizer the factory makes shares one DeliveryClock through the copied pointer c, so
  // the bench's delivered sees marks from whichever synthesizer the engine creates.
  BenchShell(const std::filesystem::path& dir, const std::string& service) : HeadlessShell(dir) {
    manage<store::AppState>(store::new_app_state());
    manage<engine::DictationSession>(engine::new_dictation_session());
    // delivered already holds its clock here, because default member initializers run before the
    // constructor body.
    auto c = delivered;
    manage<platform::input::SynthesizerFactory>(std::make_shared<platform::input::SynthesizerFactory>(
        [c]() -> Result<std::unique_ptr<platform::input::InputSynthesizer>> {
          return std::unique_ptr<platform::input::InputSynthesizer>(std::make_unique<MarkingSynthesizer>(c));
        }));
    auto& s = state<store::AppState>();
    s.transcribe.set({.enabled = true, .endpoint = service, .model = "thonburian", .apiKey = ""});
    auto polish = store::default_polish_settings();
    polish.mode = store::PolishMode::Off;
    s.polish.set(polish);
  }
  // Waits up to 30 s for the session to reach Idle, then 400 ms more, before the base shell is
  // torn down.
  ~BenchShell() override {
    wait_idle(30s);
    std::this_thread::sleep_for(400ms);
  }

  // Polls the session phase every 5 ms; returns false once the limit has passed while it is still
  // not Idle.
  bool wait_idle(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (state<engine::DictationSession>().phase.get() != engine::DictationState::Idle) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::shared_ptr<DeliveryClock> delivered = std::make_shared<DeliveryClock>();
};

struct Stats {
  double median, worst;
};
// Sorts a copy, leaving the caller's order intact; for an even count the upper middle is taken,
// e.g. {1,2,3,4} gives median 3, worst 4. v must not be empty.
inline Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}
inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A fresh folder under the system's temporary folder, removed at the end.
class BenchDir {
 public:
  // Named by process id alone, so every BenchDir in one process is the same folder and destroying
  // any of them removes it.
  BenchDir() : path_(std::filesystem::temp_directory_path() / ("velto-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~BenchDir() {
    // Errors go into ec, so the destructor never throws.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velto::bench
