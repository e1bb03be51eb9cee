/*
 * Keeps each thread's stop callback under a fresh id in a mutex-guarded map and runs the thread in
 * one process-wide ThreadGroup. The entry is erased once fn returns. Stopping calls every
 * registered callback under the lock, then joins the group.
 */
#include "engine/engine_threads.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "base/thread_group.h"

namespace velto::engine {
namespace {

std::mutex g_stops_mutex;
std::map<uint64_t, std::function<void()>> g_stops;  // of the threads still running
uint64_t g_next_stop = 0;

ThreadGroup& threads() {
  static ThreadGroup group;
  return group;
}

}  // namespace

void spawn_engine_thread(std::function<void()> fn, std::function<void()> ask_stop) {
  // Without ask_stop the thread is only counted and is never entered in the map.
  if (!ask_stop) return threads().start(std::move(fn));
  uint64_t id = 0;
  {
    std::lock_guard lk(g_stops_mutex);
    id = g_next_stop++;
    g_stops.emplace(id, std::move(ask_stop));
  }
  auto forget = [id] {
    std::lock_guard lk(g_stops_mutex);
    g_stops.erase(id);
  };
  try {
    threads().start([fn = std::move(fn), forget] {
      fn();
      forget();
    });
  } catch (...) {
    // If no thread could start, the entry is removed so that a later stop never calls it, and the
    // error goes on to the caller.
    forget();
    throw;
  }
}

int engine_threads_running() { return threads().running(); }

void stop_engine_threads() {
  {
    std::lock_guard lk(g_stops_mutex);
    for (auto& [id, stop] : g_stops) stop();
  }
  threads().join_all();
}

}  // namespace velto::engine
