// The end of what a test's dictations started, waited for before their shell goes away: the phase
// idle, none of the engine's threads running (they hold the handle), and what they left for the
// main thread (the overlay's hide among it) run. Shells differ only in how their main thread turns
// while a test waits.
//
//   test::settle(shell);                                                    // a loop of its own
//   test::settle(gtk_shell, [&](auto done, auto limit) { return gtk_shell.iterate_until(done, limit); });
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/dictation_session.h"
#include "engine/engine_threads.h"
#include "shell/app_handle.h"

namespace velto::test {

// Waits until done() holds or the limit passes; whether it held.
using Until = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds limit)>;

// For a shell whose main thread turns by itself: looks again and again.
inline bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True when all of it came within 30 s.
inline bool settle(shell::AppHandle& app, const Until& until = poll_until) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const auto left = [&] {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  auto& session = app.state<engine::DictationSession>();
  bool settled = until([&] { return session.phase.get() == engine::DictationState::Idle; }, left());
  // A thread asks the main thread for what it leaves there (the overlay's hide) before it ends.
  settled = until([] { return engine::engine_threads_running() == 0; }, left()) && settled;
  // Jobs run in order: once this one has, every one posted before it has.
  auto ran = std::make_shared<std::atomic<bool>>(false);
  if (!app.run_on_main_thread([ran] { *ran = true; })) return false;
  return until([&] { return ran->load(); }, left()) && settled;
}

}  // namespace velto::test
