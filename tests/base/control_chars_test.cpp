// The one rule that takes control characters out of a text before delivery.
#include "base/control_chars.h"

#include <gtest/gtest.h>

#include <string>

using namespace velto;

namespace {

TEST(ControlChars, RemovesC0ExceptTabAndNewlineDelAndC1AndKeepsWhiteSpaceControlsAsWhiteSpace) {
  using namespace std::string_literals;
  struct Case {
    std::string in, out;
    size_t removed;
  } cases[] = {
      {"", "", 0},
      {"plain text, ไทย 😀", "plain text, ไทย 😀", 0},
      {"a\tb\nc", "a\tb\nc", 0},
      // The bracketed-paste end and a carriage return that would run the line.
      {"hello\u001b[201~echo PWNED\r\u0007 there", "hello[201~echo PWNED\n there", 2},
      {"one\r\ntwo\rthree\r", "one\ntwo\nthree\n", 0},
      {"\r\r\n", "\n\n", 0},
      {"a\0b"s, "ab", 1},
      {"\x01\x08\x0b\x0c\x1f x", " \n x", 3},
      {"del\x7f!", "del!", 1},
      // C1: U+0080 and U+009F go, NEL ends a line; U+00A0 (no-break space) stays.
      {"\u0080a\u0085b\u009Fc\u00A0", "a\nbc\u00A0", 2},
      // White-space controls and separators part words as they did: a blank or a line feed.
      {"hello\u0085world", "hello\nworld", 0},
      {"a\vb\fc", "a b\nc", 0},
      {"one\u2028two\u2029three", "one\ntwo\nthree", 0},
      {"\u2027\u202A\xE2\x80", "\u2027\u202A\xE2\x80", 0},
      // Ill-formed bytes are not controls and stay; a cut-off C1 lead byte too.
      {"\xFF\x85x\xC2", "\xFF\x85x\xC2", 0},
      {"\x1b", "", 1},
  };
  for (const auto& c : cases) {
    const auto r = strip_control_characters(c.in);
    EXPECT_EQ(r.text, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(r.removed, c.removed) << testing::PrintToString(c.in);
  }
}

}  // namespace
