// The setup step: runs once on the main thread after both windows exist and before any page
// command. Brings "config.json" into AppState, registers the hotkey, makes the overlay
// click-through and places it for its shape, and builds the tray icon.
#pragma once

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::app {

// An error only from the tray or its menu; the shell treats it as fatal.
Result<void> setup_app(shell::AppHandle& app);

}  // namespace velto::app
