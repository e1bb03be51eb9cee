#include "transcribe/health_check.h"

#include <chrono>

#include "base/control_chars.h"

#include "platform/http/http_client.h"
#include "transcribe/remote_transcribe.h"

namespace velto::transcribe {

namespace {

Result<std::string> ask_health(std::string_view endpoint, std::string_view api_key, std::chrono::milliseconds limit) {
  platform::http::Request req;
  req.method = "GET";
  req.url = service_address(endpoint, "/health");
  req.timeout = limit;
  // Only the status counts; a body is never read, and never without a bound.
  req.max_body_bytes = platform::http::kServiceReplyLimit;
  if (!api_key.empty()) req.headers.emplace_back("Authorization", "Bearer " + std::string(api_key));

  auto res = platform::http::send(std::move(req));
  if (!res) return err("request: " + res.error());
  const uint16_t status = (*res)->status();
  if (status >= 200 && status <= 299) return std::string("ok");
  std::string_view phrase = platform::http::standard_reason_phrase(status);
  if (phrase.empty()) phrase = "<unknown status code>";
  return err("server returned " + std::to_string(status) + " " + std::string(phrase));
}

}  // namespace

Result<std::string> health_check_remote(std::string_view endpoint, std::string_view api_key,
                                        std::chrono::milliseconds limit) {
  auto answer = ask_health(endpoint, api_key, limit);
  // The settings view shows the text; a redirect puts the server's own address into it.
  if (!answer) return err(strip_control_characters(answer.error()).text);
  return answer;
}

}  // namespace velto::transcribe
