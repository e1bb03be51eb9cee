// Makes the settings' hotkey text the one global shortcut the program holds.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace velto::engine {

// Unregisters the shortcut in AppState.hotkey, parses text with the facility, registers the result
// and stores it in AppState.hotkey. A text that does not parse writes
// "[hotkey] invalid accelerator: {text}", a refused registration
// "[hotkey] failed to register {text}: {reason}", each to the standard error stream; either way no
// shortcut is registered afterwards and AppState.hotkey keeps the old one. The failure's line
// (without its line end) is kept in AppState.hotkey_failure for the pages until a later call
// succeeds, which empties it. Main thread (setup and
// settings commands); AppState.hotkey is never held while the facility is called, since the
// facility calls the handler, which takes it, under a lock of its own.
void apply_hotkey(shell::AppHandle& app, std::string_view text);

}  // namespace velto::engine
