/*
 * Runs a body on a pthread created with a chosen stack size, names the thread and blocks until it
 * ends, so the caller sees the body as an ordinary call.
 */
#include "shell/sized_thread.h"

#include <pthread.h>

#include "platform/fs/os_error.h"

namespace velto::shell {

namespace {

struct Start {
  const std::function<void()>* body;
  std::string name;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  (void)pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->body)();
  return nullptr;
}

}  // namespace

Result<void> run_on_sized_thread(const std::string& name, size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr); e != 0) return err(platform::fs::os_message(e));
  if (int e = pthread_attr_setstacksize(&attr, stack_bytes); e != 0) {
    pthread_attr_destroy(&attr);
    return err(platform::fs::os_message(e));
  }
  // start lives on this frame, and the thread reads it through a pointer. The join below keeps it
  // alive until the body returns. The cut to 15 bytes fits the 16-byte thread name limit, which
  // includes the terminator.
  Start start{&body, name.substr(0, 15)};
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, &thread_main, &start);
  pthread_attr_destroy(&attr);
  if (created != 0) return err(platform::fs::os_message(created));
  pthread_join(thread, nullptr);
  return ok();
}

}  // namespace velto::shell
