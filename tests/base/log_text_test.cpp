// What the program logs of a peer's or a page's text: one line, of a bounded length.
#include "base/log_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace velto;

namespace {

TEST(LogText, ShowsLineBreaksAndCutsLongTextsWithACount) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain ไทย 😀", "plain ไทย 😀"},
      {"hello\nworld", "hello\\nworld"},
      {"\r\n[engine] forged\n", "\\r\\n[engine] forged\\n"},
      {std::string(500, 'a'), std::string(500, 'a')},
      {std::string(501, 'a'), std::string(500, 'a') + "\u2026 (1 more character)"},
      {std::string(4 << 20, 'a'), std::string(500, 'a') + "\u2026 (4193804 more characters)"},
      // Characters, not bytes: 600 three-byte characters keep 500 of them whole.
      {[] {
         std::string s;
         for (int i = 0; i < 600; ++i) s += "ไ";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "ไ";
         return s;
       }() +
           "\u2026 (100 more characters)"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_text(c.in), c.out) << c.in.substr(0, 40);
  // The line breaks of the part left out do not count twice.
  EXPECT_EQ(log_text("ab\ncd", 2), "ab\u2026 (3 more characters)");
}

}  // namespace
