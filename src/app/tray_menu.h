// The tray icon with its two-item menu: "Open Velto" and "Quit Velto".
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::app {

inline constexpr std::string_view kTrayShowId = "show";
inline constexpr std::string_view kTrayQuitId = "quit";

// Main thread, inside the setup step. The first step that fails ends it with that error.
Result<void> build_tray(shell::AppHandle& app);

// Main thread. "show" shows and focuses "main"; "quit" exits with code 0; any other id does nothing.
void on_tray_menu_event(shell::AppHandle& app, std::string_view item_id);

}  // namespace velto::app
