// Running a function on the main thread and waiting for its result, over any way of posting a
// job there (the GTK shell's queue, the application handle).
//
//   auto r = call_on_main_thread<int>(post, on_main, [] { return Result<int>(42); });
//
// When the caller is on the main thread already, fn runs at once. Fails with the post's error when
// the job cannot be posted, and with "event loop has ended" when the loop drops the job unrun.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::shell {

using PostToMain = std::function<Result<void>(std::function<void()>)>;

template <class T>
Result<T> call_on_main_thread(const PostToMain& post, bool on_main, std::function<Result<T>()> fn) {
  if (on_main) return fn();
  struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<T>> value;
    bool dropped = false;
  };
  auto out = std::make_shared<Outcome>();
  // Signals the waiter also when the job is destroyed unrun.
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

// The same over the application handle's own queue.
template <class T>
Result<T> call_on_main_thread(AppHandle& app, std::function<Result<T>()> fn) {
  return call_on_main_thread<T>([&app](std::function<void()> job) { return app.run_on_main_thread(std::move(job)); },
                                app.on_main_thread(), std::move(fn));
}

}  // namespace velto::shell
