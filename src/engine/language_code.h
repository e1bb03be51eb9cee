// The recognizers' two-letter language code for the display name that the settings hold.
//
//   language_code("ไทย")      // "th"
//   language_code("english")  // none: the recognizer detects the language
//
// Names are compared byte for byte: same letters, case and accents, no trimming.
// Thread-safety: pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto::engine {

// The code, or none for every other name (the empty name included).
std::optional<std::string> language_code(std::string_view name);

}  // namespace velto::engine
