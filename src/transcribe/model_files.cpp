/*
 * Builds a model's path under the app data folder and decides whether a model there counts as
 * present: is_model_file needs a regular file, is_usable_model adds the full layout check, and
 * model_downloaded chains both through model_path.
 */
#include "transcribe/model_files.h"

#include <system_error>

#include "platform/fs/whole_file.h"
#include "transcribe/model_file_check.h"

namespace velto::transcribe {

Result<std::filesystem::path> model_path(shell::AppHandle& app, std::string_view name) {
  // A NUL would end the path at the system call, which would then open another file.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return err("invalid model name: " + std::string(name));
  auto dir = app.app_data_dir();
  if (!dir) return err("app_data_dir: " + dir.error());
  auto models = *dir / "models";
  if (auto made = platform::fs::create_private_folder(models); !made) return err("create models dir: " + made.error());
  // E.g. the name base gives models/ggml-base.bin.
  auto path = models / ("ggml-" + std::string(name) + ".bin");
  platform::fs::make_file_private(path);
  return path;
}

bool is_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() == std::filesystem::file_type::regular && !ec;
}

// The status test runs first, so the layout check never opens a folder or a pipe.
bool is_usable_model(const std::filesystem::path& path) { return is_model_file(path) && check_model_file(path); }

bool model_downloaded(shell::AppHandle& app, std::string_view name) {
  auto p = model_path(app, name);
  return p && is_usable_model(*p);
}

}  // namespace velto::transcribe
