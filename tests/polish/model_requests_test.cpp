/*
 * Pins down how requests to the clean-up model are built and how its answers are read. The tests
 * check the system prompt and its byte length, the exact JSON bodies for an Ollama request and a
 * chat-completions request, and the escaping of dictated text. They also check how a model's
 * answer is trimmed, and which response bodies count as decode failures rather than empty answers.
 * Every check compares exact strings, so any change in wording, key order or number format will
 * show up.
 */
#include "polish/model_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velto::polish {
namespace {

// This is a copy of the expected prompt. The size check counts bytes, so the em dash counts for
// three bytes in UTF-8, not one.
const std::string kPrompt =
    "You are a dictation editor. Clean up the user's dictated text: remove filler words and false starts "
    "(um, uh, like, you know), fix grammar, capitalization, and punctuation, and merge stutters — but "
    "preserve the original meaning and wording. Do not answer questions or add anything. Return ONLY the "
    "cleaned text, with no preamble or quotes.";

TEST(ModelRequests, InstructionAndPromptLayout) {
  EXPECT_EQ(SYSTEM_PROMPT, kPrompt);
  EXPECT_EQ(SYSTEM_PROMPT.size(), 340u);
  EXPECT_EQ(ollama_prompt("hello"), kPrompt + "\n\nText:\nhello\n\nCleaned:");
  // 363 = 340 for the prompt + 8 for "\n\nText:\n" + 5 for "hello" + 10 for "\n\nCleaned:".
  EXPECT_EQ(ollama_prompt("hello").size(), 363u);
}

TEST(ModelRequests, BodiesByteForByte) {
  // In the expected bodies, keys appear in sorted order at every level: model, options, prompt,
  // stream; and messages, model, temperature, with content before role. The prompt's newlines
  // appear as \n escapes.
  EXPECT_EQ(ollama_request_body("llama3.2:3b", "hello"),
            R"({"model":"llama3.2:3b","options":{"temperature":0.2},"prompt":")" + kPrompt +
                R"(\n\nText:\nhello\n\nCleaned:","stream":false})");
  EXPECT_EQ(cloud_request_body("gpt-4o-mini", "hello"), R"({"messages":[{"content":")" + kPrompt +
                                                            R"(","role":"system"},{"content":"hello","role":"user"}],)"
                                                            R"("model":"gpt-4o-mini","temperature":0.2})");
}

TEST(ModelRequests, TextIsEscapedAsJsonRequiresAndKeptAsUtf8) {
  const std::string text = "say \"hi\"\\ now\nthen\ttab \x01 สวัสดี café";
  const std::string escaped = R"(say \"hi\"\\ now\nthen\ttab \u0001 สวัสดี café)";
  EXPECT_NE(cloud_request_body("m", text).find(R"({"content":")" + escaped + R"(","role":"user"})"), std::string::npos);
  EXPECT_NE(ollama_request_body("m", text).find(R"(\n\nText:\n)" + escaped + R"(\n\nCleaned:")"), std::string::npos);
  // A damaged byte becomes U+FFFD instead of failing the request.
  EXPECT_NE(ollama_request_body("m", "ab\xC3").find("ab\xEF\xBF\xBD"), std::string::npos);
}

TEST(ModelRequests, CleanAnswer) {
  struct Case {
    std::string answer;
    std::optional<std::string> result;  // none: "empty response"
  };
  // Outer white space is trimmed (including U+3000), then one matching pair of ASCII double quotes
  // is removed, then the text is trimmed again. For example, "\"\"quoted twice\"\"" loses only its
  // outer pair. A lone quote, an unmatched quote or curly quotes stay as they are, and a result
  // that ends up empty is the error "empty response".
  const std::vector<Case> cases{
      {"\"Hello there.\"", "Hello there."},
      {"   \"Hi\"  \n", "Hi"},
      {"\"", "\""},
      {"\"\"", std::nullopt},
      {"\"Hi", "\"Hi"},
      {"\u201CHi\u201D", "\u201CHi\u201D"},
      {"\"  spaced out \u3000\"", "spaced out"},
      {"\"\"quoted twice\"\"", "\"quoted twice\""},
      {" \t\n", std::nullopt},
      {"", std::nullopt},
      {"\" \"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = clean_answer(c.answer);
    if (c.result) {
      ASSERT_TRUE(r.ok()) << "answer: " << c.answer;
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.ok()) << "answer: " << c.answer;
      EXPECT_EQ(r.error(), "empty response");
    }
  }
}

TEST(ModelRequests, ReadAnswers) {
  struct Case {
    std::string body;
    std::optional<std::string> answer;  // none: decode failure
  };
  // Only bodies that are not valid JSON fail. Valid JSON of the wrong shape, such as null, a
  // number, an array, a wrong field type or a missing field, yields an empty answer instead.
  const std::vector<Case> ollama{
      {R"({"response":"Hi.","done":true})", "Hi."},
      {R"({"response":null})", ""},
      {R"({"response":42})", ""},
      {R"({"done":true})", ""},
      {R"(["Hi."])", ""},
      {R"("Hi.")", ""},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"response":"Hi.")", std::nullopt},
  };
  // Only the first choice's message content is read. The second choice's "no" is ignored.
  const std::vector<Case> cloud{
      {R"({"choices":[{"message":{"content":"Hi.","role":"assistant"}},{"message":{"content":"no"}}]})", "Hi."},
      {R"({"choices":[]})", ""},
      {R"({"choices":{"message":{"content":"Hi."}}})", ""},
      {R"({"choices":[{"message":{"content":null}}]})", ""},
      {R"({"choices":[{"message":{"content":7}}]})", ""},
      {R"({"choices":[{"message":"Hi."}]})", ""},
      {R"({"choices":[{"text":"Hi."}]})", ""},
      {R"({"choices":["Hi."]})", ""},
      {R"(null)", ""},
      {R"(3)", ""},
      {"<html>", std::nullopt},
  };
  // The reader is taken as auto so both reader functions can share one loop. A failing ASSERT
  // inside this lambda returns from the lambda only, which ends that table but still lets the
  // other one run.
  auto check = [](const std::vector<Case>& cases, auto read) {
    for (const Case& c : cases) {
      const auto r = read(c.body);
      if (c.answer) {
        ASSERT_TRUE(r.ok()) << "body: " << c.body;
        EXPECT_EQ(*r, *c.answer) << "body: " << c.body;
      } else {
        ASSERT_FALSE(r.ok()) << "body: " << c.body;
        EXPECT_EQ(r.error(), "error decoding response body");
      }
    }
  };
  check(ollama, read_ollama_answer);
  check(cloud, read_cloud_answer);
}

}  // namespace
}  // namespace velto::polish
