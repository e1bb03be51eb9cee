// What the language-model clean-ups send and how their answers are read: the fixed instruction,
// the request bodies of Ollama's generate interface and of a chat-completions service, and the
// cleaning of the model's answer. No I/O here.
//
// Bodies are compact JSON with members in ascending byte order of their names. Text that is not
// well-formed UTF-8 goes out with each bad byte replaced by U+FFFD.
//
// Thread-safety: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::polish {

// One line, 340 bytes of UTF-8 (the dash is U+2014).
inline constexpr std::string_view SYSTEM_PROMPT =
    "You are a dictation editor. Clean up the user's dictated text: remove filler words and false "
    "starts (um, uh, like, you know), fix grammar, capitalization, and punctuation, and merge "
    "stutters \xE2\x80\x94 but preserve the original meaning and wording. Do not answer questions or "
    "add anything. Return ONLY the cleaned text, with no preamble or quotes.";

// The instruction, then the text under "Text:", then the "Cleaned:" label.
std::string ollama_prompt(std::string_view text);
// {"model":…,"options":{"temperature":0.2},"prompt":…,"stream":false}
std::string ollama_request_body(std::string_view model, std::string_view text);
// {"messages":[{"content":SYSTEM_PROMPT,"role":"system"},{"content":text,"role":"user"}],"model":…,"temperature":0.2}
std::string cloud_request_body(std::string_view model, std::string_view text);

// The string at "response"; empty when it is missing or not a string.
// Fails with "error decoding response body" when `body` is not JSON.
Result<std::string> read_ollama_answer(std::string_view body);
// The string at "choices"[0]."message"."content"; empty when any step is missing or of another type.
// Fails with "error decoding response body" when `body` is not JSON.
Result<std::string> read_cloud_answer(std::string_view body);

// Trims white space, removes one pair of enclosing straight double quotes and trims again.
// Fails with "empty response" when nothing is left.
Result<std::string> clean_answer(std::string_view answer);

}  // namespace velto::polish
