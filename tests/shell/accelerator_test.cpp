/*
 * Checks parse_accelerator against every text the shortcut field can write. That is 15 modifier
 * sets times 77 key names, and each text must give the expected modifier mask, key and Shortcut,
 * with every identifier distinct. Other accepted spellings must map to the same shortcuts, and
 * malformed texts must be refused with a message.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/accelerator.h"

namespace velto::shell {
namespace {

// A spelling with the modifier mask or key value it stands for.
struct Named {
  std::string text;
  uint32_t value;
};

// Relies on letter, digit and F-key enumerators being consecutive; for example nth(Code::KeyA, 3)
// is Code::KeyD.
Code nth(Code first, uint32_t n) { return static_cast<Code>(static_cast<uint32_t>(first) + n); }

// Every key name the shortcut field writes, with the key it names.
std::vector<std::pair<std::string, Code>> field_keys() {
  std::vector<std::pair<std::string, Code>> keys = {
      {"Space", Code::Space},      {"Up", Code::ArrowUp},  {"Down", Code::ArrowDown}, {"Left", Code::ArrowLeft},
      {"Right", Code::ArrowRight}, {"Enter", Code::Enter}, {"Tab", Code::Tab},        {"\\", Code::Backslash},
      {"-", Code::Minus},          {"=", Code::Equal},     {",", Code::Comma},        {".", Code::Period},
      {"/", Code::Slash},          {";", Code::Semicolon}, {"'", Code::Quote},        {"[", Code::BracketLeft},
      {"]", Code::BracketRight},
  };
  for (uint32_t i = 0; i < 26; ++i) keys.push_back({std::string(1, static_cast<char>('A' + i)), nth(Code::KeyA, i)});
  for (uint32_t i = 0; i < 10; ++i) keys.push_back({std::string(1, static_cast<char>('0' + i)), nth(Code::Digit0, i)});
  // F1 to F24 only, since the parser refuses F0 and F25.
  for (uint32_t i = 1; i <= 24; ++i) keys.push_back({"F" + std::to_string(i), nth(Code::F1, i - 1)});
  return keys;
}

// Modifiers in the field's order, each at most once, at least one.
std::vector<Named> field_modifier_sets() {
  // Bit i of the mask selects mods[i], so the text always lists modifiers in this order.
  const Named mods[] = {{"Control", kModControl}, {"Alt", kModAlt}, {"Shift", kModShift}, {"Super", kModSuper}};
  std::vector<Named> out;
  // Masks 1 to 15 give all 15 non-empty subsets; for example, mask 5 sets bits 0 and 2 and gives
  // "Control+Shift+" with kModControl | kModShift.
  for (uint32_t mask = 1; mask < 16; ++mask) {
    Named set{"", 0};
    for (uint32_t i = 0; i < 4; ++i)
      if (mask & (1u << i)) {
        set.text += mods[i].text + "+";
        set.value |= mods[i].value;
      }
    out.push_back(set);
  }
  return out;
}

TEST(Accelerator, EveryTextTheShortcutFieldWritesNamesItsShortcutWithADistinctIdentifier) {
  std::set<uint32_t> ids;
  size_t count = 0;
  for (const auto& mods : field_modifier_sets()) {
    for (const auto& [name, code] : field_keys()) {
      const std::string text = mods.text + name;
      auto r = parse_accelerator(text);
      ASSERT_TRUE(r.ok()) << text << ": " << r.error();
      EXPECT_EQ(r->mods, mods.value) << text;
      EXPECT_EQ(r->key, code) << text;
      // Shortcut::of must build an equal value, identifier included.
      EXPECT_EQ(*r, Shortcut::of(mods.value, code)) << text;
      ids.insert(r->id);
      ++count;
    }
  }
  // A set smaller than the count means two of the 1155 texts got the same identifier.
  EXPECT_EQ(ids.size(), count) << "two different shortcuts share an identifier";
}

TEST(Accelerator, OtherSpellingsOfTheSameShortcut) {
  struct Case {
    const char* text;
    Shortcut expected;
  };
  // Case and blanks around parts are ignored, modifiers may come in any order, Option means Alt,
  // Meta and Cmd mean Super, Return means Enter and ArrowUp means Up.
  const Case cases[] = {
      {"Alt+Space", Shortcut::alt_space()},
      {"alt+space", Shortcut::alt_space()},
      {"ALT+SPACE", Shortcut::alt_space()},
      {" Alt + Space ", Shortcut::alt_space()},
      {"Option+Space", Shortcut::alt_space()},
      {"ctrl+shift+D", Shortcut::of(kModControl | kModShift, Code::KeyD)},
      {"Shift+Control+d", Shortcut::of(kModControl | kModShift, Code::KeyD)},
      {"Meta+Return", Shortcut::of(kModSuper, Code::Enter)},
      {"Cmd+ArrowUp", Shortcut::of(kModSuper, Code::ArrowUp)},
      {"Control+f12", Shortcut::of(kModControl, Code::F12)},
  };
  for (const auto& c : cases) {
    auto r = parse_accelerator(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Accelerator, RefusesMalformedTexts) {
  // Escape and Num1 are refused because the field never writes them.
  const char* cases[] = {
      "",             // nothing
      "+",            // two empty parts
      "Alt++Space",   // empty part in the middle
      "+Alt+Space",   // empty part at the start
      "Alt+Space+",   // empty part at the end
      "Alt+ +Space",  // a part of blanks alone
      "Alt+Space+K",  // two keys
      "Space+Alt",    // modifier after the key
      "Alt+K+Shift",  // modifier after the key, later on
      "Alt",          // a modifier alone
      "Control+Shift",
      "Alt+Foo",  // unknown names
      "Hyper+Space",
      "Alt+F0",  // no such function keys
      "Alt+F25",
      "Alt+F01",
      "Alt+Escape",  // keys the field never names
      "Control+Num1",
  };
  for (const char* text : cases) {
    auto r = parse_accelerator(text);
    EXPECT_FALSE(r.ok()) << '"' << text << "\" parsed";
    // Avoids reading error() from a result that parsed.
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << text;
    }
  }
}

}  // namespace
}  // namespace velto::shell
