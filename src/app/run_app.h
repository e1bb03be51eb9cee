// Start-up: the shell with its facilities, the managed AppState, the command handler and the
// setup step, the manifest built on a thread of its own, then the event loop.
#pragma once

#include "shell/app_handle.h"
#include "shell/shortcut.h"

namespace velto::app {

// Builds and runs the application; returns the process's exit code: 0 after the tray's quit,
// 101 after a message on the standard error stream when the manifest thread, building or
// running fails. A restart replaces the process instead of returning.
int run_app(int argc, char** argv);

// The global-shortcut facility's one handler: hands every edge to the engine.
void global_shortcut_callback(shell::AppHandle& app, const shell::Shortcut& shortcut, shell::ShortcutEdge edge);

}  // namespace velto::app
