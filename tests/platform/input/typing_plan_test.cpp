#include "platform/input/typing_plan.h"

#include <gtest/gtest.h>

#include <set>

namespace velto::platform::input {
namespace {

constexpr uint32_t U(uint32_t cp) { return 0x1000000u + cp; }

TEST(TypingPlan, EachCharacterBecomesOneKeysym) {
  struct Case {
    const char* text;
    std::vector<uint32_t> keysyms;
  };
  const Case cases[] = {
      {"", {}},
      {"aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"é\u00a0ÿ", {0xe9, 0xa0, 0xff}},            // Latin-1 is its own keysym
      {"ก€Ω", {U(0x0e01), U(0x20ac), U(0x03a9)}},  // the rest: Unicode keysyms
      {"😀𝄞", {U(0x1f600), U(0x1d11e)}},            // outside the BMP: one keysym each
      {"a\nb\tc", {'a', kKeysymReturn, 'b', kKeysymTab, 'c'}},
      {"a\r\nb\rc", {'a', kKeysymReturn, 'b', kKeysymReturn, 'c'}},  // CR LF is one Return
  };
  for (const auto& c : cases) {
    auto got = keysyms_for_text(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.keysyms) << c.text;
  }
}

TEST(TypingPlan, RefusesWhatCannotBeTypedBeforeAnything) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"ab\xff", "input: the text is not valid UTF-8"},
      {"ok\xed\xa0\x80", "input: the text is not valid UTF-8"},  // a surrogate
      {std::string("a\0b", 3), "input: cannot type the control character U+0000"},
      {"bell\a", "input: cannot type the control character U+0007"},
      {"del\x7f", "input: cannot type the control character U+007F"},
      {"c1\u0085", "input: cannot type the control character U+0085"},
  };
  for (const auto& c : cases) {
    auto got = keysyms_for_text(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(TypingPlan, ChunksHoldAtMostTheSpareKeyCodes) {
  const std::set<uint32_t> map = {'a', 'b', ' '};
  const auto on_map = [&](uint32_t ks) { return map.count(ks) > 0; };
  // x y x z y w: distinct missing x y z w; with 2 spare: [x y x] [z y] [w] cut before z and w.
  const std::vector<uint32_t> strokes = {'a', 'x', 'y', 'b', 'x', 'z', 'y', ' ', 'w', 'a'};
  auto chunks = plan_chunks(strokes, on_map, 2);
  ASSERT_TRUE(chunks) << chunks.error();
  ASSERT_EQ(chunks->size(), 3u);
  EXPECT_EQ((*chunks)[0].begin, 0u);
  EXPECT_EQ((*chunks)[0].end, 5u);
  EXPECT_EQ((*chunks)[0].missing, (std::vector<uint32_t>{'x', 'y'}));
  EXPECT_EQ((*chunks)[1].begin, 5u);
  EXPECT_EQ((*chunks)[1].end, 8u);
  EXPECT_EQ((*chunks)[1].missing, (std::vector<uint32_t>{'z', 'y'}));
  EXPECT_EQ((*chunks)[2].begin, 8u);
  EXPECT_EQ((*chunks)[2].end, strokes.size());
  EXPECT_EQ((*chunks)[2].missing, (std::vector<uint32_t>{'w'}));

  // Enough spare key codes: the whole text is one chunk with one remapping.
  auto one = plan_chunks(strokes, on_map, 50);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].missing.size(), 4u);

  // Everything on the map needs no spare key code at all.
  auto mapped = plan_chunks({'a', 'b'}, on_map, 0);
  ASSERT_TRUE(mapped);
  ASSERT_EQ(mapped->size(), 1u);
  EXPECT_TRUE((*mapped)[0].missing.empty());

  auto none = plan_chunks({}, on_map, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto refused = plan_chunks({'a', U(0x0e01)}, on_map, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "input: no spare key code to type U+0E01");
}

}  // namespace
}  // namespace velto::platform::input
