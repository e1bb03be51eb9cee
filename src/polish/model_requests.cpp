/*
 * Builds the JSON bodies for the two model services and reads their replies. The builders fill an
 * object and serialize it with dump_compact. The readers parse with parse_reply and walk the reply
 * with member and string_or_empty, which turn any missing or mistyped step into an empty answer
 * instead of an error. Only a body that is not JSON fails here; clean_answer later turns an empty
 * answer into "empty response".
 */
#include "polish/model_requests.h"

#include <nlohmann/json.hpp>

#include "polish/unicode_text.h"

namespace velto::polish {

namespace {

// std::map keys: members come out in ascending byte order.
using Json = nlohmann::json;

constexpr double kTemperature = 0.2;
constexpr const char* kDecodeError = "error decoding response body";

// No indentation, non-ASCII text is written as it is, and error_handler_t::replace puts U+FFFD in
// place of bad UTF-8 bytes instead of throwing.
std::string dump_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<Json> parse_reply(std::string_view body) {
  // With exceptions off, a parse failure gives a discarded value instead of throwing.
  Json j = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return err(kDecodeError);
  return j;
}

std::string string_or_empty(const Json* j) {
  if (j != nullptr && j->is_string()) return j->get<std::string>();
  return {};
}

// Accepts null so calls can be chained: member(member(x, "a"), "b") is null as soon as any step is
// missing or is not an object.
const Json* member(const Json* j, const char* name) {
  if (j == nullptr || !j->is_object()) return nullptr;
  auto it = j->find(name);
  return it == j->end() ? nullptr : &*it;
}

}  // namespace

std::string ollama_prompt(std::string_view text) {
  std::string prompt;
  prompt.reserve(SYSTEM_PROMPT.size() + text.size() + 20);
  prompt.append(SYSTEM_PROMPT);
  prompt.append("\n\nText:\n");
  prompt.append(text);
  prompt.append("\n\nCleaned:");
  return prompt;
}

std::string ollama_request_body(std::string_view model, std::string_view text) {
  Json body = Json::object();
  body["model"] = std::string(model);
  body["options"] = Json{{"temperature", kTemperature}};
  body["prompt"] = ollama_prompt(text);
  body["stream"] = false;
  return dump_compact(body);
}

std::string cloud_request_body(std::string_view model, std::string_view text) {
  Json body = Json::object();
  body["messages"] = Json::array({
      Json{{"content", std::string(SYSTEM_PROMPT)}, {"role", "system"}},
      Json{{"content", std::string(text)}, {"role", "user"}},
  });
  body["model"] = std::string(model);
  body["temperature"] = kTemperature;
  return dump_compact(body);
}

Result<std::string> read_ollama_answer(std::string_view body) {
  VELTO_TRY(reply, parse_reply(body));
  return string_or_empty(member(&reply, "response"));
}

Result<std::string> read_cloud_answer(std::string_view body) {
  VELTO_TRY(reply, parse_reply(body));
  const Json* choices = member(&reply, "choices");
  // An absent, non-array or empty "choices" gives an empty answer, not an error.
  if (choices == nullptr || !choices->is_array() || choices->empty()) return std::string();
  return string_or_empty(member(member(&(*choices)[0], "message"), "content"));
}

Result<std::string> clean_answer(std::string_view answer) {
  std::string_view s = trim_white_space(answer);
  // Only one pair of quotes goes: the answer ""hi"" becomes "hi" with its quotes. A lone quote is
  // kept because at least two bytes are required.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim_white_space(s.substr(1, s.size() - 2));
  if (s.empty()) return err("empty response");
  return std::string(s);
}

}  // namespace velto::polish
