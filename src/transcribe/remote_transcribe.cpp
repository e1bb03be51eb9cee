/*
 * Packs the recording as a WAV part of a multipart POST, sends it through the HTTP layer and reads
 * the text member of the JSON reply. recognize_remote does the work, transcribe_remote keeps only
 * its text, and read_reply turns an answered request into a text or an error.
 */
#include "transcribe/remote_transcribe.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "base/utf8.h"
#include "platform/http/http_client.h"
#include "transcribe/wav_encoder.h"

namespace velto::transcribe {
namespace {

// The text of the service's answer, or why the answer is not one.
Result<std::string> read_reply(platform::http::Response& response) {
  // The status is checked before the body, so an error page never reaches the JSON parser.
  if (auto s = response.error_for_status(); !s) return err("status: " + s.error());

  auto body = response.text();
  if (!body) return err("decode: " + body.error());
  // With exceptions off, malformed JSON yields a discarded value, which the next line refuses.
  const auto doc = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return err("decode: error decoding response body");
  // Well-formed JSON that is not an object, or that lacks a string text member, counts as an empty
  // transcription rather than an error; e.g. [] and {"text": 5} both give "".
  if (!doc.is_object()) return std::string();
  const auto it = doc.find("text");
  if (it == doc.end() || !it->is_string()) return std::string();
  return std::string(trim_white_space(it->get_ref<const std::string&>()));
}

}  // namespace

std::string service_address(std::string_view endpoint, std::string_view path) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint) + std::string(path);
}

Result<std::string> transcribe_remote(const store::RemoteTranscribe& settings, std::span<const float> samples,
                                      std::optional<std::string_view> language, std::string_view user_name,
                                      std::string_view device_id) {
  return recognize_remote(settings, samples, language, user_name, device_id).text;
}

RemoteRecognition recognize_remote(const store::RemoteTranscribe& settings, std::span<const float> samples,
                                   std::optional<std::string_view> language, std::string_view user_name,
                                   std::string_view device_id, std::chrono::milliseconds limit) {
  // Below kMinSpeechSamples no request is sent, and the result is an empty text, not an error.
  if (samples.size() < kMinSpeechSamples) return {.text = std::string()};

  platform::http::Request req;
  req.method = "POST";
  req.url = service_address(settings.endpoint, "/v1/audio/transcriptions");
  req.timeout = limit;
  // Caps how much of the reply body the HTTP layer accepts.
  req.max_body_bytes = platform::http::kServiceReplyLimit;

  std::vector<platform::http::FormPart> form;
  // Three parts always, plus the optional language.
  form.reserve(4);
  form.push_back(
      {.name = "file", .data = encode_wav_string(samples), .file_name = "audio.wav", .content_type = "audio/wav"});
  form.push_back({.name = "model", .data = settings.model});
  form.push_back({.name = "response_format", .data = "json"});
  if (language) form.push_back({.name = "language", .data = std::string(*language)});
  req.form = std::move(form);

  // Each header is added only when its value is non-empty.
  if (!settings.apiKey.empty()) req.headers.emplace_back("Authorization", "Bearer " + settings.apiKey);
  if (!user_name.empty()) req.headers.emplace_back("X-Velto-User", std::string(user_name));
  if (!device_id.empty()) req.headers.emplace_back("X-Velto-Device", std::string(device_id));

  auto sent = platform::http::send_attempt(std::move(req));
  // Only the NoAnswer failure kind sets unreachable; any other send failure comes back with
  // unreachable left false.
  if (!sent) {
    return {.text = err("request: " + sent.error),
            .unreachable = sent.failure == platform::http::SendFailure::NoAnswer};
  }
  // An answered request never sets unreachable, whatever its status or body.
  return {.text = read_reply(*sent.response)};
}

}  // namespace velto::transcribe
