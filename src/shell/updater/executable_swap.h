// Replaces a program's executable in one step: the new one is written beside it, flushed,
// given the old one's mode and renamed over it, so a crash or a failure leaves either the old
// or the new executable whole, never a mix. A running process keeps its old image.
#pragma once

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace velto::shell::updater {

// fill writes the new executable into the open file it gets. On any failure the temporary file
// is removed and target is left as it was.
Result<void> replace_executable(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill);

// The running program's executable ("/proc/self/exe"), also after it has been replaced.
Result<std::filesystem::path> running_executable();

}  // namespace velto::shell::updater
