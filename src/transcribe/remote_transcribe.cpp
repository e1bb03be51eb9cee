#include "transcribe/remote_transcribe.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "platform/http/http_client.h"
#include "transcribe/wav_encoder.h"

namespace velto::transcribe {
namespace {

constexpr std::chrono::seconds kTimeout{120};

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of one well-formed UTF-8 sequence; anything malformed reads as not blank.
char32_t decode(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (size_t i = 1; i < s.size(); ++i)
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
  if (s.size() == 1) return b(0) < 0x80 ? b(0) : 0xFFFD;
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0xFFFD;
}

size_t lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const size_t n = lead_length(static_cast<unsigned char>(s.front()));
    if (n > s.size() || !is_white_space(decode(s.substr(0, n)))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = s.substr(start);
    if (lead_length(static_cast<unsigned char>(last.front())) != last.size() || !is_white_space(decode(last))) break;
    s.remove_suffix(last.size());
  }
  return std::string(s);
}

std::string service_address(std::string_view endpoint, std::string_view path) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint) + std::string(path);
}

Result<std::string> transcribe_remote(const store::RemoteTranscribe& settings, std::span<const float> samples,
                                      std::optional<std::string_view> language, std::string_view user_name,
                                      std::string_view device_id) {
  if (samples.size() < kMinSpeechSamples) return std::string();

  http::Request req;
  req.method = "POST";
  req.url = service_address(settings.endpoint, "/v1/audio/transcriptions");
  req.timeout = kTimeout;

  std::vector<http::FormPart> form;
  form.reserve(4);
  form.push_back({.name = "file", .data = encode_wav_string(samples), .file_name = "audio.wav",
                  .content_type = "audio/wav"});
  form.push_back({.name = "model", .data = settings.model});
  form.push_back({.name = "response_format", .data = "json"});
  if (language) form.push_back({.name = "language", .data = std::string(*language)});
  req.form = std::move(form);

  if (!settings.apiKey.empty()) req.headers.emplace_back("Authorization", "Bearer " + settings.apiKey);
  if (!user_name.empty()) req.headers.emplace_back("X-Velto-User", std::string(user_name));
  if (!device_id.empty()) req.headers.emplace_back("X-Velto-Device", std::string(device_id));

  auto res = http::send(std::move(req));
  if (!res) return err("request: " + res.error());
  auto& response = **res;
  if (auto s = response.error_for_status(); !s) return err("status: " + s.error());

  auto body = response.text();
  if (!body) return err("decode: " + body.error());
  const auto doc = nlohmann::json::parse(*body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return err("decode: error decoding response body");
  if (!doc.is_object()) return std::string();
  const auto it = doc.find("text");
  if (it == doc.end() || !it->is_string()) return std::string();
  return trim_unicode_space(it->get_ref<const std::string&>());
}

}  // namespace velto::transcribe
