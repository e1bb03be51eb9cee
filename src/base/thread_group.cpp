#include "base/thread_group.h"

#include <system_error>
#include <utility>

namespace velto {

ThreadGroup::~ThreadGroup() { join_all(); }

// Called with mutex_ held.
std::vector<std::thread> ThreadGroup::take_ended() {
  std::vector<std::thread> out;
  for (uint64_t id : ended_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  ended_.clear();
  return out;
}

void ThreadGroup::start(std::function<void()> fn) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lk(mutex_);
    ended = take_ended();
    const uint64_t id = next_++;
    ++running_;
    try {
      // The new thread takes the lock only after fn, so its entry is in place before it looks.
      threads_.emplace(id, std::thread([this, id, fn = std::move(fn)] {
                         fn();
                         std::lock_guard done(mutex_);
                         --running_;
                         ended_.push_back(id);
                       }));
    } catch (const std::system_error&) {
      --running_;
      throw;
    }
  }
  // These have returned from fn; their join only waits for the thread's last steps.
  for (std::thread& t : ended) t.join();
}

void ThreadGroup::join_all() {
  while (true) {
    std::map<uint64_t, std::thread> all;
    {
      std::lock_guard lk(mutex_);
      if (threads_.empty()) {
        ended_.clear();
        return;
      }
      all.swap(threads_);
    }
    for (auto& [id, t] : all) t.join();
  }
}

int ThreadGroup::running() const {
  std::lock_guard lk(mutex_);
  return running_;
}

}  // namespace velto
