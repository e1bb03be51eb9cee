// Accelerator texts ("Alt+Space", "Control+Shift+K") to shortcuts and back. Pure; no platform.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/shortcut.h"

namespace velto::shell {

// Modifiers first, then exactly one key, joined by "+". An empty part, two keys, a modifier
// after the key, or an unknown name is refused with an error text.
Result<Shortcut> parse_accelerator(std::string_view text);

}  // namespace velto::shell
