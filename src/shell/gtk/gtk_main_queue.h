// Jobs for the thread that runs a GLib main context, first in first out, from any thread.
// Every job goes through the queue, also one posted on the main thread itself, so a job
// never overtakes one posted before it.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "base/result.h"
#include "shell/main_thread_call.h"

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
  // Posts job once delay has passed, from a timer on the context; dropped when closed before.
  Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> job);
  // Refuses every later post and drops the jobs not yet run. Main thread, after the loop.
  void close();
  bool on_main_thread() const { return std::this_thread::get_id() == main_; }

  // Runs fn on the main thread and waits for its result; at once when already there.
  // Fails when the loop ends before fn has run.
  template <class T>
  Result<T> call(std::function<Result<T>()> fn);

 private:
  static gboolean drain(gpointer self);
  struct Timer;
  static gboolean fire(gpointer timer);
  static void forget(gpointer timer);

  GMainContext* ctx_;
  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  GSource* source_ = nullptr;     // attached while jobs wait
  std::vector<GSource*> timers_;  // attached and not yet fired
  bool closed_ = false;
};

template <class T>
Result<T> MainQueue::call(std::function<Result<T>()> fn) {
  return call_on_main_thread<T>([this](std::function<void()> job) { return post(std::move(job)); }, on_main_thread(),
                                std::move(fn));
}

}  // namespace velto::shell
