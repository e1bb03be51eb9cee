// The one rule that takes control characters out of a text before delivery.
#include "base/control_chars.h"

#include <gtest/gtest.h>

#include <string>

using namespace velto;

namespace {

TEST(ControlChars, RemovesC0ExceptTabAndNewlineDelAndC1) {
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
      {"\x01\x08\x0b\x0c\x1f x", " x", 5},
      {"del\x7f!", "del!", 1},
      // C1: U+0080, NEL U+0085 and U+009F go; U+00A0 (no-break space) stays.
      {"\u0080a\u0085b\u009Fc\u00A0", "abc\u00A0", 3},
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
