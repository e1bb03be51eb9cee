// The asynchronous runtime's stand-in: a pool of worker threads for tasks and for blocking work.
// Idle threads are reused; a new one starts when all are busy; idle ones end after a while.
//
// Thread-safety: spawn and spawn_blocking may be called from any thread.
#pragma once

#include <functional>

namespace velto::platform::tasks {

// Runs task on a pool thread; never blocks the caller.
void spawn(std::function<void()> task);
// Same pool; named apart so that call sites say that the work blocks (probes, file and network I/O).
void spawn_blocking(std::function<void()> task);

}  // namespace velto::platform::tasks
