// How many logical processors this process may run on: its affinity mask (as set by taskset,
// a container's CPU set or a cgroup's cpuset), which may be fewer than the machine has.
//
//   const unsigned n = platform::tasks::usable_processors();  // 0: the system cannot tell
//
// Thread-safety: may be called from any thread; it reads the calling thread's mask, which new
// threads inherit from the thread that starts them.
#pragma once

namespace velto::platform::tasks {

// The number of processors in the calling thread's affinity mask; 0 when it cannot be read.
unsigned usable_processors();

}  // namespace velto::platform::tasks
