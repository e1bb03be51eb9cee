// The shell's own operations that pages call ("window.hide", "event.listen" ...), each on the
// calling page's own window. The permission layer has already let the call through.
#pragma once

#include <string_view>

#include "shell/page_call.h"

namespace velto::shell {

class GtkShell;
class GtkShellWindow;

// Main thread. Runs op and answers call.reply; false when the shell has no such operation.
bool run_page_operation(GtkShell& shell, GtkShellWindow& window, std::string_view op, Invocation& call);

}  // namespace velto::shell
