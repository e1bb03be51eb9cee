// Accelerator texts ("Alt+Space", "Control+Shift+K") to shortcuts. Pure; no platform.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/shortcut.h"

namespace velto::shell {

// Modifiers first, then exactly one key, joined by "+": "Alt+Space", "Control+Shift+K", "Alt+F12",
// "Control+/". Names are matched in any letter case and blanks around a name are ignored; "Ctrl",
// "Option", "Meta", "Cmd" and the key names "Return", "ArrowUp", "Minus" ... are accepted as well.
// An empty part, two keys, a modifier after the key, a modifier alone or an unknown name is refused
// with an error text.
Result<Shortcut> parse_accelerator(std::string_view text);

}  // namespace velto::shell
