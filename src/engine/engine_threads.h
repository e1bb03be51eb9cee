// The engine's own short-lived threads (a dictation's capture and processing, a paste's clipboard
// restore), counted while they run and owned here: the quit asks those that would run on (the
// capture) to stop and joins them all; what tears down the state they use (a test's shell) waits
// until the count is 0.
//
//   spawn_engine_thread([job] { capture(job); }, [stop] { stop->store(true); });
//   stop_engine_threads();   // at quit, before the shell goes
#pragma once

#include <functional>

namespace velto::engine {

// Runs fn on a thread of its own, counted until fn has returned; ask_stop, when given, is what
// makes fn return soon. Throws std::system_error, as std::thread does, when no thread can be
// started; the count is then unchanged.
void spawn_engine_thread(std::function<void()> fn, std::function<void()> ask_stop = {});

// How many threads spawn_engine_thread started have not finished.
int engine_threads_running();

// Asks every running thread to stop and joins them all, also those they start meanwhile.
void stop_engine_threads();

}  // namespace velto::engine
