/*
 * Finds the per-user data folder from XDG_DATA_HOME, then from HOME, and takes each only when it
 * is set, non-empty and absolute.
 */
#include "shell/app_data_dir.h"

#include <cstdlib>

namespace velto::shell {

Result<std::filesystem::path> resolve_app_data_dir() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / kAppIdentifier;
  return err("unknown path");
}

}  // namespace velto::shell
