// The asynchronous runtime's stand-in: a pool of worker threads for tasks and for blocking work.
// Idle threads are reused; a new one starts when all are busy; idle ones end after a while. The
// pool owns its workers: finish_blocking_work joins them, and the process's end does too.
//
// Thread-safety: spawn_blocking may be called from any thread; finish_blocking_work from any
// thread but a worker's.
#pragma once

#include <functional>

namespace velto::platform::tasks {

// Runs blocking work (probes, file and network I/O) on a pool thread; never blocks the caller.
void spawn_blocking(std::function<void()> task);

// Runs what is queued, then ends and joins every worker; for the quit. A task runs to its end,
// so what it waits on must end on its own or be asked to stop first. The pool starts workers
// again for later tasks.
void finish_blocking_work();

}  // namespace velto::platform::tasks
