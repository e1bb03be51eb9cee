// The Linux update package: a gzip tarball that holds the new executable. Every entry is
// checked before anything is written: an absolute path, a ".." step, a link or any entry that
// is neither a folder nor a regular file refuses the whole package, and so does a package whose
// executable is missing, twice there, not a program for this computer or too large.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace velto::shell::updater {

// The file a package installs, wherever in the tarball it lies (velto-0.2.0/velto).
inline constexpr std::string_view kExecutableName = "velto";

// Writes the executable of the package open at package_fd (read from its start) to the open file
// fd: its one regular file named kExecutableName, an ELF executable of this computer of at most
// size_limit bytes. Other files beside it are not written. Fails with an "updater: " text naming
// the fault.
Result<void> extract_executable(int package_fd, uint64_t size_limit, int fd);

}  // namespace velto::shell::updater
