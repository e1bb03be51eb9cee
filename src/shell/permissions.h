// Which of the shell's own page-side operations a page may invoke. Operations are named
// "area.operation" ("window.hide", "event.listen"); the program's own commands are not in here.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velto::shell {

struct PermissionSet {
  std::vector<std::string> windows;  // labels of the windows whose pages get the set
  std::set<std::string, std::less<>> operations;
  std::vector<std::string> opener_url_scope;  // patterns with "*" for any run of characters
};

// Ok when the page of window may run op; otherwise the refusal text the page's call fails with.
Result<void> check_operation(const PermissionSet& set, std::string_view window, std::string_view op);

// Ok when url matches one of the opener's patterns; otherwise a refusal text.
Result<void> check_opener_url(const PermissionSet& set, std::string_view url);

// "*" matches any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velto::shell
