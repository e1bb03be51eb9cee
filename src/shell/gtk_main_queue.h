// Jobs for the thread that runs a GLib main context, first in first out, from any thread.
// Every job goes through the queue, also one posted on the main thread itself, so a job
// never overtakes one posted before it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <glib.h>

#include "base/result.h"

namespace velto::shell {

class MainQueue {
 public:
  // ctx: the context the loop runs; main: the thread that runs it.
  MainQueue(GMainContext* ctx, std::thread::id main);
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Fails with "event loop has ended" once closed.
  Result<void> post(std::function<void()> job);
  // Refuses every later post and drops the jobs not yet run. Main thread, after the loop.
  void close();
  bool on_main_thread() const { return std::this_thread::get_id() == main_; }

  // Runs fn on the main thread and waits for its result; at once when already there.
  // Fails when the loop ends before fn has run.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn);

 private:
  static gboolean drain(gpointer self);

  GMainContext* ctx_;
  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  GSource* source_ = nullptr;  // attached while jobs wait
  bool closed_ = false;
};

template <class T>
Result<T> MainQueue::call(std::function<Result<T>()> fn) {
  if (on_main_thread()) return fn();
  struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<T>> value;
    bool dropped = false;
  };
  auto out = std::make_shared<Outcome>();
  // Signals the waiter also when the job is dropped unrun.
  struct Guard {
    std::shared_ptr<Outcome> out;
    ~Guard() {
      if (!out) return;
      std::lock_guard g(out->m);
      if (!out->value) out->dropped = true;
      out->cv.notify_all();
    }
  };
  auto guard = std::make_shared<Guard>();
  guard->out = out;
  auto posted = post([fn = std::move(fn), guard]() mutable {
    auto r = fn();
    std::lock_guard g(guard->out->m);
    guard->out->value.emplace(std::move(r));
    guard->out->cv.notify_all();
  });
  guard.reset();
  if (!posted) return Error{posted.error()};
  std::unique_lock lk(out->m);
  out->cv.wait(lk, [&] { return out->value.has_value() || out->dropped; });
  if (!out->value) return err("event loop has ended");
  return std::move(*out->value);
}

}  // namespace velto::shell
