// The commands the pages may invoke, and the one handler the shell is given for them.
//
//   shell.set_command_handler(&invoke_handler);
//
// Each command is one row: its name, its argument reader, whether it runs inline (to the end,
// on the main thread, before invoke_handler returns) or as a task of the runtime (which reads
// the arguments, does the work and replies on a worker thread), and its body.
//
// Besides the settings, history, clipboard, device, model, health and fixed-answer commands,
// hotkey_status (no arguments, inline) answers null while the configured hotkey is registered and
// otherwise the diagnostic line of the failed registration, such as
// "[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess (...)", so that the settings
// can show it beside the shortcut field.
#pragma once

#include <span>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/page_call.h"

namespace velto::app {

enum class CommandRuns { Inline, Task };

struct CommandEntry {
  std::string_view name;
  CommandRuns runs;
  // Reads the arguments (answering the argument error when they do not read), runs, replies.
  void (*handle)(shell::AppHandle& app, shell::Invocation& call);
};

std::span<const CommandEntry> command_table();

// Whether the name is one of the table's (exact bytes); the shell answers "not found" otherwise.
bool invoke_handler(shell::AppHandle& app, shell::Invocation& call);

}  // namespace velto::app
