#include "store/data_folder.h"

#include <system_error>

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

platform::fs::FileRead read_data_file(const std::filesystem::path& path) {
  platform::fs::FileRead f = platform::fs::read_whole_file(path, platform::fs::Links::Follow);
  std::error_code ec;
  // A link to nothing is something in the file's place, not a missing file.
  if (f.state == platform::fs::FileState::Missing &&
      std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::symlink)
    f.state = platform::fs::FileState::NotAFile;
  return f;
}

Result<void> write_data_file(const std::filesystem::path& path, std::string_view contents) {
  return platform::fs::write_file_atomic(path, contents, platform::fs::Access::OwnerOnly, platform::fs::Links::Follow);
}

}  // namespace velto::store
