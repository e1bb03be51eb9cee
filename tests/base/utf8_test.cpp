// Well-formedness, repair and white-space trimming of UTF-8 text.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace velto;

namespace {

TEST(Utf8, RepairsIllFormedBytesAndTrimsWhiteSpace) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, repaired, trimmed;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", " \t\r\n\v\f", ""},
      {"\u3000a b\u00a0", "\u3000a b\u00a0", "a b"},
      // Every White_Space character above ASCII, at both ends; kept inside.
      {"\u0085\u00A0\u1680\u2000\u200A\u2028x\u3000y\u2029\u202F\u205F\u3000",
       "\u0085\u00A0\u1680\u2000\u200A\u2028x\u3000y\u2029\u202F\u205F\u3000", "x\u3000y"},
      // Not White_Space: zero-width space, the Mongolian vowel separator.
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u180E x", "\u180E x", "\u180E x"},
      {" \U0001F600 ", " \U0001F600 ", "\U0001F600"},
      // Each maximal ill-formed subsequence is one replacement.
      {"a\xFF"
       "b",
       "a" + r + "b",
       "a\xFF"
       "b"},
      {"\xE0\x80", r + r, "\xE0\x80"},                          // overlong start, then a stray continuation byte
      {"\xF0\x9F\x98", r, "\xF0\x9F\x98"},                      // one cut-off sequence
      {"\xED\xA0\x80", r + r + r, "\xED\xA0\x80"},              // surrogates are not UTF-8
      {"\xF4\x90\x80\x80", r + r + r + r, "\xF4\x90\x80\x80"},  // above U+10FFFF
      {"\xF0(x", r + "(x", "\xF0(x"},
      // Ill-formed bytes are never white space, whatever they would decode to.
      {"\xe3\x80", r, "\xe3\x80"},
      {"x\xc2", "x" + r, "x\xc2"},
      {"\x85", r, "\x85"},                            // a stray continuation byte, not U+0085
      {" \xC0\xA0 ", " " + r + r + " ", "\xC0\xA0"},  // an overlong space
      {"\xFF \xc2\x85hi\xe2\x80\xa8 \x80", r + " \xc2\x85hi\xe2\x80\xa8 " + r, "\xFF \xc2\x85hi\xe2\x80\xa8 \x80"},
      {"\xc2\x85hi\xe2\x80\xa8", "\xc2\x85hi\xe2\x80\xa8", "hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.repaired) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.repaired) << c.in;
    EXPECT_EQ(trim_white_space(c.in), c.trimmed) << c.in;
  }
}

}  // namespace
