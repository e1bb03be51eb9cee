#include "engine/custom_dict.h"
#include "engine/language_code.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velto::engine {
namespace {

TEST(CustomDict, Rules) {
  struct Case {
    std::string dictionary;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"teh => the", "teh cat", "the cat"},
      {"teh => the", "Teh cat", "Teh cat"},  // case-sensitive
      {"a=>b\nb=>c", "a", "c"},              // rules chain in line order
      {"b=>c\na=>b", "a", "b"},
      {"um =>", "um yes", " yes"},                                     // empty right side deletes
      {"um =>", "umbrella", "brella"},                                 // no word boundaries
      {"x => y => z", "x", "y => z"},                                  // only the first arrow splits
      {"aa=>b", "aaa", "ba"},                                          // no overlaps
      {"a=>aa", "aa", "aaaa"},                                         // inserted text is not rescanned
      {"teh => the\r\nadn => and\r\n", "teh adn", "the and"},          // CRLF endings
      {"\n\nno arrow here\n=> x\n   => y\nteh=>the\n", "teh", "the"},  // skipped lines
      {"", "keep me", "keep me"},
      {"just text\nmore", "keep me", "keep me"},
      {"\u00A0teh\u3000=>\u2003the\u00A0", "teh", "the"},  // Unicode white space trimmed
      {"\u200Bteh => the", "teh", "teh"},                  // zero-width space is not trimmed
      {"ไทย => Thai", "ภาษาไทย", "ภาษาThai"},
      {"=>=>x", "=>", "=>"},  // empty left side
      {"a=>=>", "a", "=>"},
      {"teh\t=>\tthe\r", "teh\r", "the\r"},  // last line without a line feed
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply_custom_dict(c.dictionary, c.text), c.expected) << "dictionary: " << c.dictionary;
}

TEST(CustomDict, TheTextNeverGrowsPastItsBound) {
  std::string doubling;
  for (int i = 0; i < 30; ++i) doubling += "e => ee\n";
  const std::string big(32768, 'a');  // 64 times its length is 2 MiB, above the 1 MiB floor
  struct Case {
    std::string dictionary;
    std::string text;
    size_t stopped_at_line;
    size_t length;
  };
  const Case cases[] = {
      // Three e's doubled by each rule: 18 rules fit in 1 MiB, the 19th would not.
      {doubling, "hello there", 19, 8 + 3 * (size_t{1} << 18)},
      {"a => " + std::string(64, 'a'), big, 0, 64 * big.size()},
      {"a => " + std::string(65, 'a'), big, 1, big.size()},
      // The rule past the bound and every rule after it are left out; the rules before it stay.
      {"x => y\na => " + std::string(size_t{1} << 20, 'a') + "\nb => c", "xab", 2, 3},
      {"a =>\n" + doubling, big, 0, 0},
  };
  for (const Case& c : cases) {
    const DictionaryResult r = apply_custom_dict_bounded(c.dictionary, c.text);
    EXPECT_EQ(r.stopped_at_line, c.stopped_at_line) << c.dictionary.substr(0, 20);
    EXPECT_EQ(r.text.size(), c.length) << c.dictionary.substr(0, 20);
    EXPECT_LE(r.text.size(), dictionary_bound(c.text));
  }
  EXPECT_EQ(apply_custom_dict_bounded("x => y\na => " + std::string(size_t{1} << 20, 'a') + "\nb => c", "xab").text,
            "yab");
  EXPECT_EQ(dictionary_bound(""), size_t{1} << 20);
  EXPECT_EQ(dictionary_bound(big), size_t{2} << 20);
}

TEST(LanguageCode, ExactNamesOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> code;
  };
  const std::vector<Case> cases{
      {"English", "en"},
      {"Deutsch", "de"},
      {"Español", "es"},
      {"Espanol", "es"},
      {"Français", "fr"},
      {"Francais", "fr"},
      {"日本語", "ja"},
      {"Japanese", "ja"},
      {"中文", "zh"},
      {"Chinese", "zh"},
      {"ไทย", "th"},
      {"Thai", "th"},
      {"english", std::nullopt},
      {"Thai ", std::nullopt},
      {" ไทย", std::nullopt},
      {"", std::nullopt},
      {"Italiano", std::nullopt},
      {"Espan\u0303ol", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(language_code(c.name), c.code) << "name: " << c.name;
}

}  // namespace
}  // namespace velto::engine
