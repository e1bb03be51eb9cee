/*
 * Unit tests for the base helpers and the headless shell: error passing through Result and
 * VELTO_TRY, Guarded's take leaving the cell empty, the task pool running blocking tasks at the
 * same time, and the headless shell's main-thread queue and window events. The shell test queues
 * fifty jobs, drains them, then stops the loop to check that later posts fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/tasks/task_pool.h"
#include "support/headless_shell.h"

using namespace velto;

namespace {
Result<int> half(int v) {
  if (v % 2) return err("odd: " + std::to_string(v));
  return v / 2;
}
Result<int> quarter(int v) {
  // Traced for 6: half(6) gives 3, then half(3) fails with "odd: 3", and that error is returned at
  // once.
  VELTO_TRY(h, half(v));
  VELTO_TRY(q, half(h));
  return q;
}
}  // namespace

TEST(Result, PassesErrorsUpward) {
  EXPECT_EQ(*quarter(8), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "odd: 3");
  // A Result of a string keeps values and errors apart.
  Result<std::string> s = std::string("value");
  // err marks this as an error even though a string could equally be a value.
  Result<std::string> e = err("value");
  EXPECT_TRUE(s.ok());
  EXPECT_FALSE(e.ok());
}

TEST(Guarded, TakeLeavesNone) {
  Guarded<std::optional<int>> cell;
  cell.set(5);
  EXPECT_EQ(cell.take(), 5);
  EXPECT_EQ(cell.take(), std::nullopt);
}

TEST(TaskPool, RunsBlockingWorkConcurrently) {
  std::atomic<int> running{0}, peak{0}, done{0};
  // Each task stays until all four run at once; tasks queued behind one another never get there.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 4; ++i)
    platform::tasks::spawn_blocking([&] {
      int now = ++running;
      int p = peak.load();
      // On failure compare_exchange_weak reloads p, so the loop ends once peak is at least now.
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      // Peak reaches 4 only if all four tasks are inside this wait together; a queued task would
      // keep it below 4 until the limit.
      while (peak < 4 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
      ++done;
    });
  // The extra 30 seconds let tasks that hit their own limit still finish and count.
  while (done < 4 && std::chrono::steady_clock::now() < limit + std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done, 4);
  EXPECT_EQ(peak, 4);  // no blocking task waits behind another
}

TEST(HeadlessShell, MainThreadJobsRunInOrderAndFailAfterTheLoopEnds) {
  shell::HeadlessShell app;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(app.run_on_main_thread([&, i] { order.push_back(i); }));
  app.drain_main_thread();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  app.stop_loop();
  EXPECT_FALSE(app.run_on_main_thread([] {}));
}

TEST(HeadlessShell, EmitToUnknownWindowFails) {
  shell::HeadlessShell app;
  EXPECT_TRUE(app.emit_to("overlay", "x", "1"));
  // The test expects the failed emit to record nothing, so only one "x" event is counted.
  EXPECT_FALSE(app.emit_to("nowhere", "x", "1"));
  EXPECT_EQ(app.events_named("x").size(), 1u);
}
