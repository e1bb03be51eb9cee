#include "base/utf8.h"

#include <cstdint>

namespace velto {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of s (not empty), or 0 with `bad` set to how
// many bytes form its maximal ill-formed prefix (at least 1): what one U+FFFD stands for.
size_t sequence_length(std::string_view s, size_t& bad) {
  const auto b = static_cast<uint8_t>(s[0]);
  bad = 1;
  if (b < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (k >= s.size()) return 0;
    const auto c = static_cast<uint8_t>(s[k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    bad = k + 1;
  }
  return len;
}

// The code point of one well-formed sequence.
char32_t decode(std::string_view seq) {
  const auto b0 = static_cast<uint8_t>(seq[0]);
  if (seq.size() == 1) return b0;
  char32_t c = b0 & (0x7F >> seq.size());
  for (size_t k = 1; k < seq.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(seq[k]) & 0x3F);
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether s is exactly one well-formed white-space character.
bool is_white_space_sequence(std::string_view s) {
  size_t bad;
  return sequence_length(s, bad) == s.size() && is_white_space(decode(s));
}

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    size_t bad;
    const size_t len = sequence_length(s, bad);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    size_t bad;
    const size_t len = sequence_length(s, bad);
    if (len) {
      out.append(s.substr(0, len));
      s.remove_prefix(len);
    } else {
      out.append(kReplacement);
      s.remove_prefix(bad);
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    size_t bad;
    const size_t len = sequence_length(s, bad);
    if (len == 0 || !is_white_space(decode(s.substr(0, len)))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // A sequence is at most four bytes: its lead stands at most three continuation bytes back.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && is_continuation(s[start])) --start;
    if (!is_white_space_sequence(s.substr(start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace velto
