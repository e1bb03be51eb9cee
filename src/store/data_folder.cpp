#include "store/data_folder.h"

#include "platform/fs/whole_file.h"

namespace velto::store {

Result<std::filesystem::path> data_file_path(shell::AppHandle& app, const char* name) {
  auto dir = app.app_data_dir();
  if (!dir) return err("app_data_dir: " + dir.error());
  (void)platform::fs::create_private_folder(*dir);  // a failure shows in the read or write that follows
  std::filesystem::path path = *dir / name;
  // Dictations and settings are the user's alone, also in files written by older versions.
  platform::fs::make_file_private(path);
  return path;
}

}  // namespace velto::store
