#include "app/stop_threads.h"

#include "engine/engine_threads.h"
#include "platform/http/http_client.h"
#include "platform/tasks/task_pool.h"
#include "shell/updater/updater_operations.h"
#include "transcribe/local_transcribe.h"

namespace velto::app {

void stop_threads() {
  // First, so that every wait below on the network or a recognition ends soon.
  platform::http::stop_all_transfers();
  transcribe::stop_local_recognition();
  engine::stop_engine_threads();
  shell::updater::wait_for_operations();
  platform::tasks::finish_blocking_work();
}

}  // namespace velto::app
