/*
 * Sends the text to a language-model service and returns its cleaned answer. Each public function
 * fills an HTTP request for its own service, and post_and_read sends it, checks the status, reads
 * the body through that service's answer reader and hands the result to clean_answer. Any failing
 * step returns its error as it is, so the caller sees the first failure.
 */
#include "polish/model_polish.h"

#include <utility>

#include "platform/http/http_client.h"
#include "polish/model_requests.h"

namespace velto::polish {

namespace {

using ReadAnswer = Result<std::string> (*)(std::string_view);

Result<std::string> post_and_read(platform::http::Request request, ReadAnswer read_answer) {
  // Both services share this one cap on the reply body, set just before the request goes out.
  request.max_body_bytes = platform::http::kServiceReplyLimit;
  VELTO_TRY(response, platform::http::send(std::move(request)));
  VELTO_TRY_VOID(response->error_for_status());
  VELTO_TRY(body, response->text());
  VELTO_TRY(answer, read_answer(body));
  return clean_answer(answer);
}

}  // namespace

Result<std::string> polish_ollama(const store::PolishSettings& settings, std::string_view text,
                                  std::chrono::milliseconds limit) {
  platform::http::Request request;
  request.method = "POST";
  request.url = settings.ollama_endpoint + "/api/generate";
  request.body = ollama_request_body(settings.ollama_model, text);
  request.body_content_type = "application/json";
  request.timeout = limit;
  return post_and_read(std::move(request), read_ollama_answer);
}

Result<std::string> polish_cloud(const store::PolishSettings& settings, std::string_view text,
                                 std::chrono::milliseconds limit) {
  // Checked before any request is built, so without a key nothing is sent.
  if (settings.cloud_key.empty()) return err("no api key");
  platform::http::Request request;
  request.method = "POST";
  request.url = settings.cloud_endpoint + "/v1/chat/completions";
  // The key travels only in this header; no error text or diagnostic ever carries it.
  request.headers.emplace_back("Authorization", "Bearer " + settings.cloud_key);
  request.body = cloud_request_body(settings.cloud_model, text);
  request.body_content_type = "application/json";
  request.timeout = limit;
  return post_and_read(std::move(request), read_cloud_answer);
}

}  // namespace velto::polish
