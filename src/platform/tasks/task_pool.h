// The asynchronous runtime's stand-in: a pool of worker threads for tasks and for blocking work.
// Idle threads are reused; a new one starts when all are busy; idle ones end after a while.
//
// Thread-safety: spawn_blocking may be called from any thread.
#pragma once

#include <functional>

namespace velto::platform::tasks {

// Runs blocking work (probes, file and network I/O) on a pool thread; never blocks the caller.
void spawn_blocking(std::function<void()> task);

}  // namespace velto::platform::tasks
