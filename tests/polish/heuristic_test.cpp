#include "polish/heuristic.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velto::polish {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(polish_heuristic(c.input), c.expected) << "input: " << c.input;
}

TEST(PolishHeuristic, RuleTable) {
  expect_all({
      {"um so i think i think we should go", "So I think I think we should go."},
      {"Well, you know, it's uh it's fine,", "Well, it's fine."},
      {"Um, I I mean, the the plan is fine", "I the plan is fine."},
      {"I guess so", "So."},
      {"that's it you know", "That's it."},
      {"the the the end", "The end."},
      {"I, i think", "I, think."},
      {"hello. how are you? fine", "Hello. How are you? Fine."},
      {"3 apples. ok", "3 Apples. Ok."},
      {"what?", "What?"},
      {"note:", "Note:"},
      {"hello.,", "Hello."},
      {"hi,,", "Hi,."},
      {",", "."},
      {"um uh", "um uh"},
      {"sort of kind of", "sort of kind of"},
      {"— hello", "— Hello."},
      {"ßtraße ist gut", "SStraße ist gut."},
      {"so i, uh", "So i."},
  });
}

TEST(PolishHeuristic, FillersIgnoreCaseAndOuterPunctuationOnly) {
  expect_all({
      {"UM hello", "Hello."},
      {"(um) hello", "Hello."},
      {"um... hello", "Hello."},
      {"hello Uh, there", "Hello there."},
      {"YOU KNOW, hello", "Hello."},
      {"um-hum hello", "Um-hum hello."},          // inner hyphen keeps it a word
      {"so like i'm here", "So like I'm here."},  // "like" and "so" are no fillers
      {"yes i’m here", "Yes i’m here."},          // typographic apostrophe: not the pronoun rule
      {"well um well", "Well."},                  // a repeat across a dropped filler collapses
      {"the, the end", "The, end."},
      {"we should we should go", "We should we should go."},  // phrases are not collapsed
      {"... ... hello", "... ... Hello."},                    // empty cores never count as repeats
      {"  um \t uh\n ", "um \t uh"},                          // only fillers: trimmed, nothing else
      {"", ""},
      {"ok. 42 is it", "Ok. 42 Is it."},  // digits keep the capital pending
  });
}

TEST(PolishHeuristic, UnicodeScriptsAndCaseMappings) {
  expect_all({
      {"สวัสดีครับ ผมชื่อสมชาย", "สวัสดีครับ ผมชื่อสมชาย."},  // no case: only the period
      {"你好 世界", "你好 世界."},
      {"こんにちは。", "こんにちは。."},  // only ASCII closers count
      {"éclair. über", "Éclair. Über."},
      {"ǆungla", "Ǆungla."},                       // the upper-case mapping, not the title case
      {"ﬁne", "FIne."},                            // a mapping longer than one character
      {"ΟΔΟΣ \u03BF\u03B4\u03BF\u03C2", "ΟΔΟΣ."},  // final sigma: both cores end in ς
      {"ⅻ Ⅻ", "Ⅻ."},                               // letter numbers are alphanumeric and have case
      {"½ ½!", "½."},
      {"hello\u00A0\u00A0world\u3000um\u2028again\u205Fend", "Hello world again end."},
      {"um\u200Bhello", "Um\u200Bhello."},  // zero-width space is not white space
      {"\u2003I guess\u2003", "I guess"},
  });
}

TEST(PolishHeuristic, RemovesControlCharacters) {
  expect_all({
      {"hello\u001b[201~echo PWNED\r\u0007 there", "Hello[201~echo PWNED there."},
      {"um\u0007 uh\u0085", "um uh"},  // fillers only: trimmed, and still no controls
      {"\u001b\u007f", ""},
      {"tab\tkept\u009b", "Tab kept."},
      // White-space controls part words: removed, they would glue them.
      {"hello\u0085world", "Hello world."},
      {"one\vtwo\fthree\u2028four", "One two three four."},
  });
}

TEST(PolishHeuristic, KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(polish_heuristic("caf\xC3 um caf\xC3"), "Caf\xC3.");
  EXPECT_EQ(polish_heuristic("\xFF\xFE ok"), "\xFF\xFE Ok.");
  EXPECT_EQ(polish_heuristic("ok \xE0\xB8"), "Ok \xE0\xB8.");  // truncated sequence at the end
}

TEST(TrimNonAlphanumeric, SlicesBothEnds) {
  const std::vector<Case> cases{
      {"(hello)", "hello"},   {"...", ""},      {"", ""},    {"it's,", "it's"},
      {"«um»", "um"},         {"٣.", "٣"},      {"½,", "½"}, {"ª!", "ª"},
      {"\"x-ray\"", "x-ray"}, {"¿qué?", "qué"}, {"—", ""},   {"\xC3hi\xC3", "hi"},
  };
  for (const Case& c : cases) {
    const std::string_view core = trim_non_alphanumeric(c.input);
    EXPECT_EQ(core, c.expected) << "word: " << c.input;
    if (!core.empty()) {
      EXPECT_GE(core.data(), c.input.data());
      EXPECT_LE(core.data() + core.size(), c.input.data() + c.input.size());
    }
  }
}

}  // namespace
}  // namespace velto::polish
