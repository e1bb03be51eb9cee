#include "transcribe/model_files.h"

#include <system_error>

#include "platform/fs/os_error.h"

namespace velto::transcribe {

Result<std::filesystem::path> model_path(shell::AppHandle& app, std::string_view name) {
  // A NUL would end the path at the system call, which would then open another file.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return err("invalid model name: " + std::string(name));
  auto dir = app.app_data_dir();
  if (!dir) return err("app_data_dir: " + dir.error());
  auto models = *dir / "models";
  std::error_code ec;
  std::filesystem::create_directories(models, ec);
  if (ec) return err("create models dir: " + platform::fs::os_error_text(ec.value()));
  return models / ("ggml-" + std::string(name) + ".bin");
}

bool model_downloaded(shell::AppHandle& app, std::string_view name) {
  auto p = model_path(app, name);
  if (!p) return false;
  std::error_code ec;
  return std::filesystem::symlink_status(*p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace velto::transcribe
