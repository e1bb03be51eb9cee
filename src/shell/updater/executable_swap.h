// Replaces a program's executable in one step: the new one is written beside it, flushed,
// given the old one's mode and renamed over it, so a crash or a failure leaves either the old
// or the new executable whole, never a mix. A running process keeps its old image.
//
// The file beside it is ".velto.update-PID-XXXXXX", PID the writing process's id: what a
// killed install leaves there is known by its process no longer running, and removed by the
// next start or install.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell::updater {

// fill writes the new executable into the open file it gets. On any failure the temporary file
// is removed and target is left as it was.
Result<void> replace_executable(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill);

// Fails, with a text for the user, when this process may not write target or its folder, so
// that replace_executable could not succeed.
Result<void> check_replaceable(const std::filesystem::path& target);

// Removes the files that installs over target left beside it when they were killed: those of
// processes that no longer run, each with a line on stderr. Answers the paths removed. Never fails; what cannot be
// removed stays for the next time.
std::vector<std::filesystem::path> remove_leftover_updates(const std::filesystem::path& target);

// The running program's executable ("/proc/self/exe"), also after it has been replaced.
Result<std::filesystem::path> running_executable();

}  // namespace velto::shell::updater
