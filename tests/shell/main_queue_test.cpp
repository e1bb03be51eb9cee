// The main-thread queue on a GLib context of its own: order across threads, waiting calls,
// and what happens once the loop has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_main_queue.h"

using velto::Result;
using velto::shell::MainQueue;

namespace {

struct Loop {
  GMainContext* ctx = g_main_context_new();
  ~Loop() { g_main_context_unref(ctx); }
  // Runs the context until done() holds (at most about two seconds).
  bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      while (g_main_context_iteration(ctx, FALSE)) {
      }
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

TEST(MainQueue, JobsRunInTheOrderPostedFromAnyThreadIncludingTheMainOne) {
  Loop loop;
  MainQueue q(loop.ctx, std::this_thread::get_id());
  std::vector<std::string> seen;
  // A job posted by a job runs after every job posted before it.
  ASSERT_TRUE(q.post([&] {
    seen.push_back("a");
    (void)q.post([&] { seen.push_back("c"); });
  }));
  ASSERT_TRUE(q.post([&] { seen.push_back("b"); }));
  ASSERT_TRUE(loop.until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) ASSERT_TRUE(q.post([&, t, i] { order.push_back(t * 1000 + i); }));
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(loop.until([&] { return order.size() == 1200; }));
  int last[4] = {-1, -1, -1, -1};
  for (int v : order) {
    ASSERT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(MainQueue, CallsWaitForTheOutcomeAndFailOnceTheLoopHasEnded) {
  Loop loop;
  auto q = std::make_unique<MainQueue>(loop.ctx, std::this_thread::get_id());
  EXPECT_EQ(q->call<int>([] { return Result<int>(4); }).value_or(0), 4);  // at once on the main thread

  std::optional<Result<int>> from_worker;
  std::thread worker([&] { from_worker.emplace(q->call<int>([] { return Result<int>(5); })); });
  ASSERT_TRUE(loop.until([&] { return from_worker.has_value(); }));
  worker.join();
  EXPECT_EQ(from_worker->value_or(0), 5);

  // A call still waiting when the loop ends is answered with an error, not left hanging.
  std::atomic<bool> posted{false};
  std::optional<Result<int>> stranded;
  std::thread late([&] {
    posted = true;
    stranded.emplace(q->call<int>([] { return Result<int>(6); }));
  });
  while (!posted) std::this_thread::yield();
  // Time for the call to be queued; should it come only after the close, it meets the same error.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bool ran = false;
  (void)q->post([&] { ran = true; });
  q->close();
  late.join();
  ASSERT_TRUE(stranded.has_value());
  ASSERT_FALSE(*stranded);
  EXPECT_EQ(stranded->error(), "event loop has ended");
  auto after = q->post([] {});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "event loop has ended");
  while (g_main_context_iteration(loop.ctx, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace

namespace {

TEST(MainQueue, ATimedJobWaitsWhileTheLoopRunsAndIsDroppedWhenClosed) {
  Loop loop;
  auto q = std::make_unique<MainQueue>(loop.ctx, std::this_thread::get_id());
  std::vector<std::string> seen;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point timed_at;
  ASSERT_TRUE(q->post_after(std::chrono::milliseconds(40), [&] {
    timed_at = std::chrono::steady_clock::now();
    seen.push_back("timed");
  }));
  ASSERT_TRUE(q->post([&] { seen.push_back("now"); }));
  ASSERT_TRUE(loop.until([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"now", "timed"}));
  EXPECT_GE(timed_at - start, std::chrono::milliseconds(40));

  // Closed before its time: never runs, and its job is released.
  auto token = std::make_shared<int>(0);
  ASSERT_TRUE(q->post_after(std::chrono::milliseconds(10), [&, token] { seen.push_back("late"); }));
  q->close();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(q->post_after(std::chrono::milliseconds(0), [] {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the dropped job's time, on purpose
  (void)loop.until([] { return false; });
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
