// ThreadGroup: threads with one owner, which joins them. A thread that has ended is joined by the
// next start; join_all waits for every thread still running, also those started while it waits.
// The destructor joins what is left.
//
//   ThreadGroup workers;
//   workers.start([] { fetch(); });   // throws std::system_error when no thread can start
//   workers.join_all();               // at quit
//
// Thread-safety: every member may be called from any thread, except join_all and the destructor
// from one of the group's own threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velto {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs fn on a thread of its own, counted until fn has returned. Throws std::system_error, as
  // std::thread does, when no thread can be started; the count is then unchanged.
  void start(std::function<void()> fn);
  // Returns once every thread of the group has ended and been joined.
  void join_all();
  // How many threads have not yet returned from their function.
  int running() const;

 private:
  std::vector<std::thread> take_ended();

  mutable std::mutex mutex_;
  std::map<uint64_t, std::thread> threads_;  // not yet joined
  std::vector<uint64_t> ended_;              // returned from fn, not yet joined
  uint64_t next_ = 0;
  int running_ = 0;
};

}  // namespace velto
