#include "engine/engine_threads.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace velto::engine {
namespace {

std::atomic<int> g_running{0};

}  // namespace

void spawn_engine_thread(std::function<void()> fn) {
  ++g_running;
  try {
    std::thread([fn = std::move(fn)] {
      fn();
      --g_running;
    }).detach();
  } catch (const std::system_error&) {
    --g_running;
    throw;
  }
}

int engine_threads_running() { return g_running.load(); }

}  // namespace velto::engine
