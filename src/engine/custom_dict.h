// The user dictionary: literal replacements, one rule "left => right" per line, applied in line
// order to the cleaned-up text, each rule to the result of the rules above it.
//
//   apply_custom_dict("teh => the\nb=>c", "teh cab")   // "the cac"
//
// Lines without "=>" or with an empty left side are skipped. Matching is case-sensitive on the
// UTF-8 bytes, anywhere in the text (no word boundaries), left to right, without overlaps.
//
// Thread-safety: pure; any thread. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace velto::engine {

// `text` with every rule of `dictionary` applied; unchanged when the dictionary has no rule.
std::string apply_custom_dict(std::string_view dictionary, std::string_view text);

}  // namespace velto::engine
