// The user dictionary: literal replacements, one rule "left => right" per line, applied in line
// order to the cleaned-up text, each rule to the result of the rules above it.
//
//   apply_custom_dict("teh => the\nb=>c", "teh cab")   // "the cac"
//
// Lines without "=>" or with an empty left side are skipped. Matching is case-sensitive on the
// UTF-8 bytes, anywhere in the text (no word boundaries), left to right, without overlaps.
//
// Chained rules can grow a text without end (each "e => ee" doubles every e), so the text never
// grows past dictionary_bound(): the first rule whose result would is not applied, nor is any
// rule after it.
//
// Thread-safety: pure; any thread. Never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto::engine {

struct DictionaryResult {
  std::string text;
  // The line (counted from 1) of the first rule left out because its result would pass the
  // bound; 0 when every rule was applied.
  size_t stopped_at_line = 0;
};

// The largest text the rules may make of `text`: 64 times its length, or 1 MiB if that is more.
size_t dictionary_bound(std::string_view text);

// `text` with the rules of `dictionary` applied up to the bound; unchanged when there is no rule.
DictionaryResult apply_custom_dict_bounded(std::string_view dictionary, std::string_view text);

// The same, the text alone.
std::string apply_custom_dict(std::string_view dictionary, std::string_view text);

}  // namespace velto::engine
