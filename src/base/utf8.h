// UTF-8 well-formedness, repair and Unicode white-space trimming, without a Unicode library.
//
//   utf8_lossy("a\xFF" "b")             // "a\uFFFD" "b"
//   trim_white_space("\u3000 text\n")   // "text"
//
// Thread-safety: every function is pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace velto {

// Whether the bytes are well-formed UTF-8 throughout (no overlong forms, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without Unicode White_Space at either end. Ill-formed bytes are never white space
// and stay where they are.
std::string_view trim_white_space(std::string_view text);

}  // namespace velto
