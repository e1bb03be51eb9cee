/*
 * UTF-8 decoding, character classes and case mapping built on ICU. decode_at and decode_before
 * step forward and back one code point. The is_ predicates classify a decoded value with an ASCII
 * fast path and ICU properties above 0x7F. The case mappers skip ICU for pure-ASCII text. An
 * ill-formed sequence decodes to a negative value, which every predicate rejects.
 */
#include "polish/unicode_text.h"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velto::polish {

// A code point is at most four bytes, so each decode looks at a window of four: this also keeps
// ICU's 32-bit offsets small whatever the length of the text.
CodePoint decode_at(std::string_view s, size_t at) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data()) + at;
  // The precondition at < s.size() keeps this window at least one byte long.
  const int32_t window = static_cast<int32_t>(std::min<size_t>(s.size() - at, 4));
  int32_t i = 0;
  UChar32 c;
  // On an ill-formed sequence U8_NEXT sets c negative and still advances i, so callers always move
  // forward.
  U8_NEXT(bytes, i, window, c);
  return {c, static_cast<size_t>(i)};
}

CodePoint decode_before(std::string_view s, size_t end) {
  // Looks back at most four bytes; near the start of the string the window shrinks to `end` bytes.
  const size_t start = end - std::min<size_t>(end, 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data()) + start;
  const int32_t window = static_cast<int32_t>(end - start);
  int32_t i = window;
  UChar32 c;
  // U8_PREV walks i back from the window's end, so window - i is the number of bytes the code
  // point took.
  U8_PREV(bytes, 0, i, c);
  return {c, static_cast<size_t>(window - i)};
}

bool is_white_space(int32_t c) {
  if (c < 0) return false;
  // ASCII white space is space plus tab through carriage return (0x09-0x0D).
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_alphabetic(int32_t c) {
  if (c < 0) return false;
  // Setting bit 0x20 folds 'A'-'Z' onto 'a'-'z', so one range test covers both cases: 'Q' (0x51) |
  // 0x20 is 'q' (0x71).
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool is_alphanumeric(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  // Non-alphabetic numbers come from three categories: decimal digits, letter numbers such as
  // Roman numerals, and other numbers such as superscripts.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

}  // namespace

std::string to_lower_full(std::string_view s) {
  std::string out;
  if (is_ascii(s)) {
    out.assign(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    return out;
  }
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale, and options 0 keep the default mappings.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, status);
  // On any ICU failure the input comes back unchanged instead of a partial result.
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::string to_upper_full(std::string_view s) {
  std::string out;
  if (is_ascii(s)) {
    out.assign(s);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
    return out;
  }
  // The input size is only a capacity hint: full mappings may grow the text, as ß becoming SS.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(s.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

}  // namespace velto::polish
