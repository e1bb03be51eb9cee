/*
 * Decides what a page may do from a PermissionSet. An operation passes only when the caller's
 * window label is listed and the operation is named in the set. An opener address passes when any
 * scope pattern matches the whole address.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace velto::shell {

Result<void> check_operation(const PermissionSet& set, std::string_view window, std::string_view op) {
  const bool window_listed = std::find(set.windows.begin(), set.windows.end(), window) != set.windows.end();
  if (window_listed && set.operations.contains(op)) return ok();
  return err("shell operation " + std::string(op) + " not allowed for window " + std::string(window));
}

Result<void> check_opener_url(const PermissionSet& set, std::string_view url) {
  for (const auto& pattern : set.opener_url_scope)
    if (glob_match(pattern, url)) return ok();
  return err("opening " + std::string(url) + " not allowed: the address is outside the opener's scope");
}

// Example with pattern "a*c" and text "abbc": the star is remembered at p=1 and mark=1. Each
// mismatch against 'c' sends p back to just after the star and moves mark on by one, until the
// last 'c' lines up and both ends are reached. The trailing loop lets stars left at the end of the
// pattern match nothing.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear enough for short patterns.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace velto::shell
