/*
 * Deletes unfinished downloads, flushes every C stream because _Exit does not, then ends the
 * process at once.
 */
#include "app/end_process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/fs/leftover_files.h"

namespace velto::app {

void end_process(int code) {
  platform::fs::remove_unfinished_downloads();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velto::app
