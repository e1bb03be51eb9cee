// The record readers and writers: layouts, escaping, and the strict reading rules with their texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/config_json.h"
#include "store/entry_json.h"
#include "store/polish_settings_json.h"
#include "store/remote_transcribe_json.h"
#include "store/theme_prefs_json.h"

using namespace velto::store;

namespace {

const std::string kThai = "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2";

// Both helpers dereference the writer's result unchecked, so every caller assumes serialization
// succeeds.
std::string compact(const Config& c) { return *serialize_config(c, JsonLayout::Compact); }
std::string pretty(const Config& c) { return *serialize_config(c, JsonLayout::Pretty); }

// The text reader's outcome as one string: "ok" or the error text.
template <class R>
std::string outcome(const velto::Result<R>& r) {
  // Folding success and failure into one string lets a table of cases compare exact error texts
  // with a single EXPECT_EQ.
  return r ? std::string("ok") : r.error();
}

// Starts from the defaults, so a record built here differs from default_config only in userName
// and equality checks aim at that one member.
Config with_name(std::string name) {
  Config c = default_config();
  c.userName = std::move(name);
  return c;
}

}  // namespace

TEST(ConfigWriter, CompactDefaultRecordHasEveryMemberInOrder) {
  const std::string text = compact(default_config());
  // rfind at 0 checks a prefix: the compact text opens with the first four members in declaration
  // order and no spaces.
  EXPECT_EQ(text.rfind("{\"userName\":\"\",\"deviceId\":\"\",\"onboarded\":false,\"model\":\"base\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"language\":\"" + kThai + "\""), std::string::npos) << "written as itself, not escaped";
  EXPECT_NE(text.find("\"typeInstead\":false,\"polish\":{\"mode\":\"auto\","), std::string::npos);
  EXPECT_NE(text.find("\"cloud_key\":\"\"},\"transcribe\":{\"enabled\":true,"), std::string::npos);
  EXPECT_NE(text.find("\"theme\":{\"productName\":\"Velto\",\"dark\":false,\"fontPairing\":\"Clean\",\"radius\":16,"
                      "\"density\":\"Regular\"}}"),
            std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // Passes when no line feed or tab comes before the first space, including when neither exists
  // and both sides are npos.
  EXPECT_EQ(text.find_first_of(" \n\t"), text.find(" ")) << "no white space outside strings";
}

TEST(ConfigWriter, PrettyDiffersFromCompactOnlyInWhiteSpace) {
  Config c = default_config();
  // A line feed inside a value must stay escaped in the pretty form, or parsing it would not give
  // the same value as the compact form.
  c.customDict = "a => b\nc => d";
  const std::string p = pretty(c);
  // The pretty form indents by two spaces per level, puts a space after each colon and gives each
  // member its own line.
  EXPECT_EQ(p.rfind("{\n  \"userName\": \"\",\n  \"deviceId\": \"\",\n", 0), 0u) << p;
  EXPECT_NE(p.find("\n  \"polish\": {\n    \"mode\": \"auto\",\n"), std::string::npos);
  EXPECT_NE(p.find("\n    \"density\": \"Regular\"\n  }\n}"), std::string::npos);
  EXPECT_EQ(p.back(), '}') << "no line break after the final brace";
  // Comparing parsed values rather than texts shows that the two layouts carry the same data.
  EXPECT_EQ(nlohmann::json::parse(p), nlohmann::json::parse(compact(c)));
}

TEST(ConfigWriter, EscapesExactly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\"\\", "\\\"\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"\x7f/", "\x7f/"},
      {"\xC3\xA9" + kThai, "\xC3\xA9" + kThai},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},  // never writes a file that cannot be read back
  };
  for (const auto& c : cases) {
    std::string text = compact(with_name(c.in));
    // userName is the first member, so the text before ,"deviceId" is exactly the opening brace
    // plus the escaped name.
    EXPECT_EQ(text.substr(0, text.find(",\"deviceId\"")), "{\"userName\":\"" + c.out + "\"") << c.out;
  }
}

TEST(ConfigReader, AcceptsAndDefaults) {
  struct Case {
    const char* text;
    Config want;
  } cases[] = {
      {"{}", default_config()},
      {"[]", default_config()},
      {" \t\r\n{\"userName\":\"Ann\"} \n\t\r", with_name("Ann")},
      {"{\"UserName\":\"Ann\"}", default_config()},
      {"[\"Ann\"]", with_name("Ann")},
      {"{\"other\":[[[[{\"x\":[1,2,{\"y\":null}]}]]]],\"userName\":\"Ann\",\"more\":{\"a\":1e5}}", with_name("Ann")},
      // Grammatical numbers too large for a double are skipped like any other value.
      {"{\"more\":1e400,\"userName\":\"Ann\",\"deep\":[-1e400,{\"x\":1e999}]}", with_name("Ann")},
  };
  // Missing members take their defaults, so both {} and [] read as default_config. Names match
  // case-sensitively, so UserName is an unknown key and is skipped. An array fills members by
  // position in declaration order, and unknown values of any shape or depth are skipped.
  for (const auto& c : cases) {
    auto r = deserialize_config(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(ConfigReader, DeeplyNestedOtherValueIsSkipped) {
  // The skipped value nests 100000 arrays deep. The read must still succeed and then pick up the
  // member that follows it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = deserialize_config("{\"junk\":" + deep + ",\"userName\":\"Ann\"}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->userName, "Ann");
}

TEST(ConfigReader, RejectsWithTheReadersTexts) {
  // A complete theme prefix that lacks density and the closing brace, used to build a case that is
  // missing only density.
  const std::string theme = "{\"productName\":\"Velto\",\"dark\":false,\"fontPairing\":\"Clean\",\"radius\":16";
  struct Case {
    // Each text is paired with the exact message the reader gives. Positions are 1-based lines,
    // with columns counting bytes up to where reading stopped. For example, in "{} x" the stray x
    // is byte 4, and an empty text reports column 0.
    std::string text, error;
  } cases[] = {
      {"{\"onboarded\":\"true\"}", "invalid type: string \"true\", expected a boolean"},
      {"{\"userName\":null}", "invalid type: null, expected a string"},
      {"{\"userName\":\"a\",\"userName\":\"b\"}", "duplicate field `userName`"},
      {"{\"polish\":{\"mode\":\"auto\"}}", "missing field `ollama_endpoint`"},
      {"{\"theme\":" + theme + "}}", "missing field `density`"},
      {"{\"theme\":{\"productName\":\"Velto\",\"fontPairing\":\"Clean\",\"radius\":16}}", "missing field `dark`"},
      {"\"x\"", "invalid type: string \"x\", expected struct Config"},
      {"5", "invalid type: integer `5`, expected struct Config"},
      {"true", "invalid type: boolean `true`, expected struct Config"},
      {"null", "invalid type: null, expected struct Config"},
      {"[\"\",\"\",false,\"\",\"\",\"\",\"\",\"\",\"\",false,\"\",\"\",\"\",false,{},{},{},1]",
       "missing field `mode`"},  // the first bad element is met first
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  ,", "trailing characters at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"userName\":\"a\"", "EOF while parsing an object at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"transcribe\":{\"enabled\":true,\"model\":\"a\",\"model\":\"b\"}}", "duplicate field `model`"},
      {"{\"onboarded\":\"true\", oops", "invalid type: string \"true\", expected a boolean"},
      // A 0 byte is a stray character wherever it stands, not the end of the text.
      {std::string("{\"onboarded\":true}\0tail", 23), "trailing characters at line 1 column 19"},
      {std::string("{\"onboarded\":true}\0", 19), "trailing characters at line 1 column 19"},
      {std::string("\0{}", 3), "expected value at line 1 column 1"},
      {std::string("{\"userName\":\"a\"\0}", 17), "expected `,` or `}` at line 1 column 16"},
      {std::string("{\"userName\":\"a\0\"}", 17),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {"{\"userName\":1e400}", "number out of range at line 1 column 17"},
      // The bracket that is open is named, not the one met.
      {"{\"a\":[1,2}", "expected `,` or `]` at line 1 column 10"},
      {"{\"a\":[1:2]}", "expected `,` or `]` at line 1 column 8"},
      {"{\"a\":{\"b\":1]}", "expected `,` or `}` at line 1 column 12"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
      {"{\"a\"::1}", "expected value at line 1 column 6"},
      {"{\"a\":[:]}", "expected value at line 1 column 7"},
  };
  // The positional case has 18 elements, one too many. Its fifteenth element, an empty object in
  // polish's place, lacks mode, and that is met before the length is ever counted.
  for (const auto& c : cases) EXPECT_EQ(outcome(deserialize_config(c.text)), c.error) << c.text;
}

TEST(ConfigReader, PositionalFormTakesDefaultsAndCountsExtraElements) {
  std::string many = "[";
  // Builds ["Ann",0,0,...] with 18 elements. The second element, 0, fails as deviceId, which
  // expects a string, before the extra length matters.
  for (int i = 0; i < 18; ++i) many += i ? ",0" : "\"Ann\"";
  many += "]";
  EXPECT_EQ(outcome(deserialize_config(many)), "invalid type: integer `0`, expected a string");
  auto full = nlohmann::json::parse(compact(with_name("Ann")));
  nlohmann::json arr = nlohmann::json::array();
  // Reparses the compact record and takes its members in declaration order, giving the 17-element
  // positional form of the same record.
  for (const char* k :
       {"userName", "deviceId", "onboarded", "model", "compute", "triggerMode", "hotkey", "triggerKey", "overlayShape",
        "autoDetectLanguage", "language", "micDevice", "customDict", "typeInstead", "polish", "transcribe", "theme"})
    arr.push_back(full[k]);
  auto r = deserialize_config(arr.dump());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, with_name("Ann"));
  // An 18th element makes the array one too long. The message reports the count found against the
  // expected 17.
  arr.push_back(1);
  EXPECT_EQ(outcome(deserialize_config(arr.dump())), "invalid length 18, expected struct Config with 17 elements");
}

TEST(ConfigReader, ValueReaderFollowsTheSameRules) {
  using nlohmann::json;
  EXPECT_EQ(*deserialize_config_value(json::object({{"userName", "Ann"}})), with_name("Ann"));
  EXPECT_EQ(outcome(deserialize_config_value(json::object({{"onboarded", "true"}}))),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(outcome(deserialize_config_value(json("x"))), "invalid type: string \"x\", expected struct Config");
  // A value built in code holds small numbers as signed integers; they still read as unsigned.
  json theme = {{"productName", "V"}, {"dark", true}, {"fontPairing", "F"}, {"radius", 12}, {"density", "D"}};
  auto r = deserialize_config_value(json::object({{"theme", theme}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->theme.radius, 12u);
  // Parsed JSON holds -1 as a signed integer, so u32 rejects it as an invalid value rather than as
  // a wrong type.
  EXPECT_EQ(outcome(deserialize_config_value(json::parse(R"({"theme":{"radius":-1}})"))),
            "invalid value: integer `-1`, expected u32");
  // ordered_json keeps member order, and the value reader accepts it as well as plain json.
  auto round = deserialize_config_value(nlohmann::ordered_json::parse(compact(with_name("Ann"))));
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, with_name("Ann"));
}

TEST(NestedReaders, RadiusAndModeRules) {
  // The radius starts at column 68 of the built text, so positions 70 and 72 in the syntax cases
  // fall inside the radius literal.
  auto theme = [](const std::string& radius) {
    return "{\"productName\":\"Velto\",\"dark\":false,\"fontPairing\":\"Clean\",\"radius\":" + radius +
           ",\"density\":\"Regular\"}";
  };
  struct Case {
    std::string radius, result;
  } radii[] = {
      {"4294967295", "ok"},
      {"0", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-4", "invalid value: integer `-4`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"16.0", "invalid type: floating point `16.0`, expected u32"},
      {"1e1", "invalid type: floating point `10.0`, expected u32"},
      {"\"16\"", "invalid type: string \"16\", expected u32"},
      {"016", "expected `,` or `}` at line 1 column 70"},
      {"1e400", "number out of range at line 1 column 72"},
  };
  // Only a plain non-negative integer up to 4294967295 reads as radius. A decimal point, an
  // exponent or minus zero makes a floating-point value, and the message shows it as a float, so
  // 1e1 appears as 10.0.
  for (const auto& c : radii) EXPECT_EQ(outcome(deserialize_theme_prefs(theme(c.radius))), c.result) << c.radius;

  // Every unknown-variant message ends with the list of accepted names, so each case adds only the
  // name it met.
  const std::string unknown = "`, expected one of `auto`, `heuristic`, `ollama`, `cloud`, `off`";
  struct ModeCase {
    std::string text, result;
    PolishMode mode;
  } modes[] = {
      {"\"off\"", "ok", PolishMode::Off},
      {"\"heuristic\"", "ok", PolishMode::Heuristic},
      {"{\"ollama\": null}", "ok", PolishMode::Ollama},
      {"{\"cloud\":null}", "ok", PolishMode::Cloud},
      {"\"Auto\"", "unknown variant `Auto" + unknown, {}},
      {"{\"Cloud\":null}", "unknown variant `Cloud" + unknown, {}},
      {"{\"cloud\":true}", "invalid type: boolean `true`, expected unit", {}},
      {"{}", "invalid value: map, expected map with a single key", {}},
      {"{\"cloud\":null,\"off\":null}", "invalid value: map, expected map with a single key", {}},
      {"3", "invalid type: integer `3`, expected string or map", {}},
      {"[\"auto\"]", "invalid type: sequence, expected string or map", {}},
  };
  // A mode reads as a bare string, or as a one-key map whose value must be null. Names are
  // case-sensitive, and a map with zero or two keys fails the same way. mode is compared only when
  // the read succeeded.
  for (const auto& c : modes) {
    auto r = deserialize_polish_mode(c.text);
    EXPECT_EQ(outcome(r), c.result) << c.text;
    if (r) {
      EXPECT_EQ(*r, c.mode) << c.text;
    }
  }
  EXPECT_EQ(*deserialize_polish_mode_value(nlohmann::json::parse("{\"off\":null}")), PolishMode::Off);
}

TEST(NestedReaders, CompletenessOrderAndPositionalForm) {
  // Any member order reads; an extra key is skipped and gone when written again.
  auto p = deserialize_polish_settings(
      R"({"cloud_key":"k","temperature":0.2,"cloud_model":"m","cloud_endpoint":"","ollama_model":"",)"
      R"("ollama_endpoint":"o","mode":"cloud"})");
  ASSERT_TRUE(p) << p.error();
  // The output follows declaration order with mode first, not the order the members were read in.
  EXPECT_EQ(
      serialize_polish_settings(*p),
      R"({"mode":"cloud","ollama_endpoint":"o","ollama_model":"","cloud_endpoint":"","cloud_model":"m","cloud_key":"k"})");
  EXPECT_EQ(serialize_polish_settings(default_polish_settings()).rfind("{\"mode\":\"auto\",", 0), 0u);

  // Nested records have no defaults: a positional form that is shorter or longer than their member
  // count fails and reports both counts. Config, by contrast, fills a short array from defaults.
  EXPECT_EQ(*deserialize_theme_prefs(R"(["Velto",false,"Clean",16,"Regular"])"), default_theme_prefs());
  EXPECT_EQ(outcome(deserialize_theme_prefs(R"(["Velto",false])")),
            "invalid length 2, expected struct ThemePrefs with 5 elements");
  EXPECT_EQ(outcome(deserialize_theme_prefs(R"(["Velto",false,"Clean",16,"Regular",1])")),
            "invalid length 6, expected struct ThemePrefs with 5 elements");
  EXPECT_EQ(outcome(deserialize_remote_transcribe(R"([true,"e","m"])")),
            "invalid length 3, expected struct RemoteTranscribe with 4 elements");
  EXPECT_EQ(outcome(deserialize_polish_settings("[]")),
            "invalid length 0, expected struct PolishSettings with 6 elements");
  EXPECT_EQ(outcome(deserialize_remote_transcribe("null")), "invalid type: null, expected struct RemoteTranscribe");
  EXPECT_EQ(outcome(deserialize_theme_prefs_value(nlohmann::json(1.5))),
            "invalid type: floating point `1.5`, expected struct ThemePrefs");

  // Name lookups are exact, so a different case or a leading space gives Other.
  EXPECT_EQ(theme_prefs_field_from_name("radius"), ThemePrefsField::Radius);
  EXPECT_EQ(theme_prefs_field_from_name("Radius"), ThemePrefsField::Other);
  EXPECT_EQ(polish_settings_field_from_name("cloud_key"), PolishSettingsField::CloudKey);
  EXPECT_EQ(config_field_from_name("theme"), ConfigField::Theme);
  EXPECT_EQ(config_field_from_name(" theme"), ConfigField::Other);
}

TEST(EntryJson, WritesCompactAndReadsStrictly) {
  // The braces list the members in the order the writer emits them: text, words, source, wpm,
  // duration, created_at.
  Entry e{"hello \"you\"", 2, "Dictation", 150, "0:05", 1700000000};
  EXPECT_EQ(
      serialize_entry(e),
      R"({"text":"hello \"you\"","words":2,"source":"Dictation","wpm":150,"duration":"0:05","created_at":1700000000})");
  EXPECT_EQ(std::string(expecting_entry()), "struct Entry");
  EXPECT_EQ(serialize_history({e, e}), "[" + serialize_entry(e) + "," + serialize_entry(e) + "]");

  // A history text may mix object and positional entries, with members in any order, unknown
  // members and white space around them.
  auto spread = deserialize_history(
      "[\n  {\"created_at\": 1700000000, \"duration\": \"0:05\", \"wpm\": 150, \"extra\": [1],\n"
      "   \"source\": \"Dictation\", \"words\": 2, \"text\": \"hello \\\"you\\\"\"},\n"
      "  [\"hello \\\"you\\\"\", 2, \"Dictation\", 150, \"0:05\", 1700000000]\n]\n");
  ASSERT_TRUE(spread) << spread.error();
  EXPECT_EQ(*spread, (std::vector<Entry>{e, e}));

  const std::string head = R"({"text":"t","source":"Dictation","duration":"0:01","created_at":1,)";
  struct Case {
    std::string text, result;
  } cases[] = {
      {"[" + head + R"("words":1,"wpm":4294967295}])", "ok"},
      {"[" + head + R"("words":18446744073709551615,"wpm":1}])", "ok"},
      {"[" + head + R"("words":1}])", "missing field `wpm`"},
      {"[" + head + R"("words":3.0,"wpm":1}])", "invalid type: floating point `3.0`, expected u64"},
      {"[" + head + R"("words":-1,"wpm":1}])", "invalid value: integer `-1`, expected u64"},
      {"[" + head + R"("words":1,"wpm":4294967296}])", "invalid value: integer `4294967296`, expected u32"},
      {R"([["t",1,"D",1,"0:01"]])", "invalid length 5, expected struct Entry with 6 elements"},
      {R"({"text":"t"})", "invalid type: map, expected a sequence"},
      {"[1]", "invalid type: integer `1`, expected struct Entry"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] []", "trailing characters at line 1 column 4"},
      {std::string("[]\0tail", 7), "trailing characters at line 1 column 3"},
      {std::string("[[\"t\",1,\"D\",1,\"0:01\",1]\0]", 25), "expected `,` or `]` at line 1 column 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(deserialize_history(c.text)), c.result) << c.text;
  // Duplicate members fail inside an entry too, even when both values are strings.
  EXPECT_EQ(outcome(deserialize_entry(R"({"text":"t","text":"u"})")), "duplicate field `text`");
}
