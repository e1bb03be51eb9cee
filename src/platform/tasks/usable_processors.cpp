#include "platform/tasks/usable_processors.h"

#include <sched.h>

#include <cerrno>

namespace velto::platform::tasks {

unsigned usable_processors() {
  // A machine with more processors than the set holds answers EINVAL: ask again with a larger set.
  for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (!set) return 0;
    const size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set);
    const int rc = ::sched_getaffinity(0, size, set);
    const int error = errno;
    const int usable = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return static_cast<unsigned>(usable);
    if (error != EINVAL) return 0;
  }
  return 0;
}

}  // namespace velto::platform::tasks
