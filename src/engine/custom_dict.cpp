#include "engine/custom_dict.h"

#include "polish/unicode_text.h"

namespace velto::engine {

namespace {

constexpr std::string_view kArrow = "=>";

// Every non-overlapping occurrence of `from`, scanning left to right; inserted text is not rescanned.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string apply_custom_dict(std::string_view dictionary, std::string_view text) {
  std::string current(text);
  size_t start = 0;
  while (start < dictionary.size()) {
    const size_t feed = dictionary.find('\n', start);
    const size_t end = feed == std::string_view::npos ? dictionary.size() : feed;
    std::string_view line = dictionary.substr(start, end - start);
    // A carriage return belongs to the line ending only when a line feed follows it.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;

    const size_t arrow = line.find(kArrow);
    if (arrow == std::string_view::npos) continue;
    const std::string_view left = polish::trim_white_space(line.substr(0, arrow));
    const std::string_view right = polish::trim_white_space(line.substr(arrow + kArrow.size()));
    if (left.empty()) continue;
    current = replace_all(current, left, right);
  }
  return current;
}

}  // namespace velto::engine
