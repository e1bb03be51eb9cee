#include "store/data_folder.h"

namespace velto::store {

Result<std::filesystem::path> data_file_path(shell::AppHandle& app, const char* name) {
  auto dir = app.app_data_dir();
  if (!dir) return err("app_data_dir: " + dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);  // a failure shows in the read or write that follows
  return *dir / name;
}

}  // namespace velto::store
