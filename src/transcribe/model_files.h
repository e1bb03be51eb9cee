// Where model files live and whether one is present; the download is in model_download.h.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::transcribe {

// <app data>/models/ggml-<name>.bin; creates the models folder. Refuses a name that could
// leave the folder (a slash, a backslash or "..") or be cut short (a NUL byte).
Result<std::filesystem::path> model_path(shell::AppHandle& app, std::string_view name);
// True when any file system entry stands at the model's path.
bool model_downloaded(shell::AppHandle& app, std::string_view name);

}  // namespace velto::transcribe
