// The settings commands: get_config reads the file, set_config carries a record into the
// running program and the file.
#pragma once

#include "shell/app_handle.h"
#include "shell/page_call.h"
#include "store/records.h"

namespace velto::app {

// The settings file as load_config reads it now, as compact JSON.
void get_config(shell::AppHandle& app, shell::Reply& reply);

// AppState, the hotkey, the overlay (when the shape changed), the toolkit's light or dark, the
// file, then config:changed to every window and null; a failed save replies its error and sends
// nothing.
void set_config(shell::AppHandle& app, const store::Config& config, shell::Reply& reply);

}  // namespace velto::app
