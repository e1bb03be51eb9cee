// Start-up: the shell with its facilities, the managed AppState, the command handler and the
// setup step, the manifest built on a thread of its own, then the event loop.
#pragma once

#include <functional>

#include "shell/app_handle.h"
#include "shell/shortcut.h"

namespace velto::shell {
class GtkShell;
}

namespace velto::app {

// Builds and runs the application and returns its exit code: 0 after the tray's quit or the
// pages' exit, 101 after a message on the standard error stream when the manifest thread,
// building or running fails. A restart replaces the process. Every thread the program started
// has ended and been joined when it returns (stop_threads.h).
int run_app(int argc, char** argv);
// The same, with prepare called on the built shell just before its loop runs (tools and tests
// that look into the running program).
int run_app(int argc, char** argv, const std::function<void(shell::GtkShell&)>& prepare);

// The global-shortcut facility's one handler: hands every edge to the engine.
void global_shortcut_callback(shell::AppHandle& app, const shell::Shortcut& shortcut, shell::ShortcutEdge edge);

}  // namespace velto::app
