// The Linux update package: a gzip tarball that holds the new executable. Every entry is
// checked before anything is written: an absolute path, a ".." step, a link or any entry that
// is neither a folder nor a regular file refuses the whole package.
#pragma once

#include <string_view>

#include "base/result.h"

namespace velto::shell::updater {

// Writes the executable of the package open at package_fd (read from its start) to the open file
// fd: its only regular file, or, when it holds several, the one named executable_name. Fails
// with an "updater: " text naming the fault.
Result<void> extract_executable(int package_fd, std::string_view executable_name, int fd);

}  // namespace velto::shell::updater
