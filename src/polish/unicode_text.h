// Unicode helpers shared by the clean-up rules and the user dictionary.
//
// Bytes that are not well-formed UTF-8 are kept as they are and count as neither white space nor
// alphanumeric, so a damaged recognizer output passes through without being lost.
//
// Thread-safety: every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace velto::polish {

// One decoded code point: its value (negative for an ill-formed byte) and its length in bytes.
struct CodePoint {
  int32_t value;
  size_t length;
};

// Decodes the code point starting at byte `at` of `s` (at < s.size()).
CodePoint decode_at(std::string_view s, size_t at);
// Decodes the code point that ends just before byte `end` of `s` (end > 0).
CodePoint decode_before(std::string_view s, size_t end);

// The Unicode White_Space property.
bool is_white_space(int32_t c);
// The Unicode Alphabetic property or a number category (Nd, Nl, No).
bool is_alphanumeric(int32_t c);
// The Unicode Alphabetic property.
bool is_alphabetic(int32_t c);

// `s` without White_Space at both ends: the one trim of the program, from base.
using ::velto::trim_white_space;

// Full Unicode case mappings (root locale: ß gives SS, a final capital sigma gives ς).
std::string to_lower_full(std::string_view s);
std::string to_upper_full(std::string_view s);

}  // namespace velto::polish
