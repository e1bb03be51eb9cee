/*
 * Splits the dictionary into lines, trims both sides of each rule and rewrites the whole text with
 * each rule in turn. replace_all counts the matches first, so a rule whose result would pass the
 * bound is refused before any memory is spent on it, and the number of its line is reported.
 */
#include "engine/custom_dict.h"

#include <algorithm>
#include <optional>

#include "polish/unicode_text.h"

namespace velto::engine {

namespace {

constexpr std::string_view kArrow = "=>";
constexpr size_t kBoundFactor = 64;
constexpr size_t kBoundFloor = size_t{1} << 20;

// Every non-overlapping occurrence of `from`, scanning left to right; inserted text is not
// rescanned. None when the result would be longer than limit: it is measured before it is built.
std::optional<std::string> replace_all(std::string_view text, std::string_view from, std::string_view to,
                                       size_t limit) {
  size_t hits = 0;
  // The search resumes past each match, so matches never overlap: "aa" is found once in "aaa".
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, hit + from.size())) ++hits;
  if (hits == 0) return std::string(text);
  // The growth per match must fit in the room left under the limit divided by the number of
  // matches; dividing keeps hits times growth from overflowing. With limit 100, a 90-byte text and
  // 5 matches, up to 2 extra bytes per match pass. A rule that does not grow the text always
  // passes.
  if (to.size() > from.size() && (to.size() - from.size()) > (limit - std::min(limit, text.size())) / hits)
    return std::nullopt;

  std::string out;
  out.reserve(text.size() - hits * from.size() + hits * to.size());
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

size_t dictionary_bound(std::string_view text) { return std::max(text.size() * kBoundFactor, kBoundFloor); }

DictionaryResult apply_custom_dict_bounded(std::string_view dictionary, std::string_view text) {
  DictionaryResult out{std::string(text)};
  const size_t limit = dictionary_bound(text);
  size_t start = 0, line_number = 0;
  while (start < dictionary.size()) {
    // Every line is counted, skipped ones too, so stopped_at_line points at the line in the
    // dictionary text.
    ++line_number;
    const size_t feed = dictionary.find('\n', start);
    const size_t end = feed == std::string_view::npos ? dictionary.size() : feed;
    std::string_view line = dictionary.substr(start, end - start);
    // A carriage return belongs to the line ending only when a line feed follows it.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A last line without a feed sets start past the end, which ends the loop.
    start = end + 1;

    const size_t arrow = line.find(kArrow);
    if (arrow == std::string_view::npos) continue;
    const std::string_view left = polish::trim_white_space(line.substr(0, arrow));
    const std::string_view right = polish::trim_white_space(line.substr(arrow + kArrow.size()));
    if (left.empty()) continue;
    auto replaced = replace_all(out.text, left, right, limit);
    if (!replaced) {
      out.stopped_at_line = line_number;
      break;
    }
    out.text = std::move(*replaced);
  }
  return out;
}

std::string apply_custom_dict(std::string_view dictionary, std::string_view text) {
  return apply_custom_dict_bounded(dictionary, text).text;
}

}  // namespace velto::engine
