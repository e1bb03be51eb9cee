// The engine's own short-lived threads (a dictation's capture and processing, a paste's clipboard
// restore), started detached and counted while they run. The program never waits for them; what
// tears down the state they use (a test's shell) waits until the count is 0.
//
//   spawn_engine_thread([&app] { reset_to_idle(app); });
//   while (engine_threads_running() > 0) ...;
#pragma once

#include <functional>

namespace velto::engine {

// Runs fn on a thread of its own, counted until fn has returned. Throws std::system_error, as
// std::thread does, when no thread can be started; the count is then unchanged.
void spawn_engine_thread(std::function<void()> fn);

// How many threads spawn_engine_thread started have not finished.
int engine_threads_running();

}  // namespace velto::engine
