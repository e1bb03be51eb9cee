// Guarded<T>: a value with its own lock. Callers copy out, replace or take out in one short step;
// nothing hands out a reference that outlives the lock unless it asks for it with lock().
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace velto {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A held lock with access to the value, for the few steps that must test and change in one go.
  class Locked {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }

   private:
    friend class Guarded;
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

  T get() const {
    std::lock_guard g(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard g(mutex_);
    value_ = std::move(value);
  }

  // Runs f on the value under the lock and returns what f returns.
  template <class F>
  auto with(F&& f) {
    std::lock_guard g(mutex_);
    return f(value_);
  }

  // For optional cells: takes the value out, leaving none.
  T take() requires requires(T t) { t.reset(); }
  {
    std::lock_guard g(mutex_);
    T out = std::move(value_);
    value_.reset();
    return out;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace velto
