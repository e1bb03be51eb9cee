#pragma once

#include <filesystem>

#include "base/result.h"

namespace velto::shell {

inline constexpr const char* kAppIdentifier = "app.karnu.velto";

// $XDG_DATA_HOME/app.karnu.velto, or ~/.local/share/app.karnu.velto when XDG_DATA_HOME is unset,
// empty or relative (as the XDG rules say). Fails when neither it nor HOME gives an absolute folder.
Result<std::filesystem::path> resolve_app_data_dir();

}  // namespace velto::shell
