// The processor count follows the affinity mask the thread may run on, not the machine's size.
#include "platform/tasks/usable_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace velto::platform::tasks {
namespace {

// The processors of the calling thread's mask, in order.
std::vector<int> allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

// Narrows the calling thread to the first n processors it may use; puts the mask back after.
class Narrowed {
 public:
  explicit Narrowed(const std::vector<int>& cpus, size_t n) {
    EXPECT_EQ(::sched_getaffinity(0, sizeof old_, &old_), 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &set);
    EXPECT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
  }
  ~Narrowed() { ::sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

TEST(UsableProcessors, CountsTheAffinityMask) {
  const std::vector<int> cpus = allowed();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(usable_processors(), cpus.size());
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}}) {
    if (n > cpus.size()) break;
    Narrowed narrowed(cpus, n);
    EXPECT_EQ(usable_processors(), n);
  }
  EXPECT_EQ(usable_processors(), cpus.size());
}

}  // namespace
}  // namespace velto::platform::tasks
