#include "platform/tasks/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velto::platform::tasks {
namespace {

class Pool {
 public:
  void submit(std::function<void()> task) {
    std::unique_lock lk(mutex_);
    queue_.push_back(std::move(task));
    // A worker woken for an earlier task still counts as idle until it takes one: only as many
    // tasks as there are idle workers can be handed over.
    if (queue_.size() > static_cast<size_t>(idle_)) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lk(mutex_);
    while (true) {
      ++idle_;
      const bool got = cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !queue_.empty(); });
      --idle_;
      if (!got) break;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      task();
      lk.lock();
    }
    --threads_;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int idle_ = 0;
  int threads_ = 0;
};

// Never destroyed: detached workers may still be finishing when the process exits.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

void spawn_blocking(std::function<void()> task) { pool().submit(std::move(task)); }

}  // namespace velto::platform::tasks
