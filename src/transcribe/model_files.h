// Where model files live and whether one is present; the download is in model_download.h.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::transcribe {

// <app data>/models/ggml-<name>.bin; creates the models folder for the user alone (mode 0700) and
// takes the rights of group and others away from the folder and the model file. Refuses a name
// that could leave the folder (a slash, a backslash or "..") or be cut short (a NUL byte).
Result<std::filesystem::path> model_path(shell::AppHandle& app, std::string_view name);
// True when a regular file stands at the path, directly or through a link. A folder, a pipe or a
// dangling link is no model (whisper.cpp would wait on a pipe for good), and nothing is opened.
bool is_model_file(const std::filesystem::path& path);
// True when the path holds a model file that passes the model check (model_file_check.h).
bool is_usable_model(const std::filesystem::path& path);
// True when the model's path holds a usable model (is_usable_model): a damaged one, cut short or
// changed, is as good as none and is downloaded again.
bool model_downloaded(shell::AppHandle& app, std::string_view name);

}  // namespace velto::transcribe
