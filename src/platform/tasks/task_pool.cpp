#include "platform/tasks/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/thread_group.h"

namespace velto::platform::tasks {
namespace {

class Pool {
 public:
  ~Pool() { finish(); }

  void submit(std::function<void()> task) {
    std::unique_lock lk(mutex_);
    queue_.push_back(std::move(task));
    // A worker woken for an earlier task still counts as idle until it takes one: only as many
    // tasks as there are idle workers can be handed over.
    if (queue_.size() > static_cast<size_t>(idle_)) {
      lk.unlock();
      workers_.start([this] { work(); });
    } else {
      cv_.notify_one();
    }
  }

  void finish() {
    {
      std::lock_guard lk(mutex_);
      finishing_ = true;
    }
    cv_.notify_all();
    workers_.join_all();
    std::lock_guard lk(mutex_);
    finishing_ = false;
  }

 private:
  void work() {
    std::unique_lock lk(mutex_);
    while (true) {
      ++idle_;
      const bool got = cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !queue_.empty() || finishing_; }) &&
                       !queue_.empty();
      --idle_;
      if (!got) break;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      task();
      lk.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  bool finishing_ = false;  // idle workers end at once; the queue is still run
  ThreadGroup workers_;     // last: joined before what the workers use goes away
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void spawn_blocking(std::function<void()> task) { pool().submit(std::move(task)); }

void finish_blocking_work() { pool().finish(); }

}  // namespace velto::platform::tasks
