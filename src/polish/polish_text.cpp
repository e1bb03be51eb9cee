/*
 * Chooses how a dictated text is cleaned. polish_text trims it, returns empty for an empty text,
 * and dispatches on the mode. The single-service modes fall back to the rules through
 * heuristic_after_failure, which writes one diagnostic. Auto mode tries the cloud, then Ollama
 * after a probe, then the rules, without writing anything. Every path ends in a string, so no
 * error reaches the caller.
 */
#include "polish/polish_text.h"

#include "base/control_chars.h"
#include "base/diagnostic_line.h"
#include "base/log_text.h"

#include "platform/http/http_client.h"
#include "polish/heuristic.h"
#include "polish/model_polish.h"
#include "polish/unicode_text.h"

namespace velto::polish {

namespace {

// Writes which service failed and why, then cleans with the rules. The error has its control
// characters stripped before log_text formats it.
std::string heuristic_after_failure(std::string_view service, const std::string& error, std::string_view text) {
  // The error may carry the service's own reason phrase.
  write_diagnostic("[polish] " + std::string(service) + " failed (" + log_text(strip_control_characters(error).text) +
                   "); using heuristic");
  return polish_heuristic(text);
}

std::string polish_auto(std::string_view text, const store::PolishSettings& settings, const PolishLimits& limits) {
  // The cloud is tried only with a key; without one polish_cloud would only fail with "no api
  // key".
  if (!settings.cloud_key.empty()) {
    if (auto cleaned = polish_cloud(settings, text, limits.model_call)) return std::move(cleaned).value();
  }
  // The short probe limit keeps auto mode from waiting a full model-call limit on an Ollama server
  // that does not answer.
  if (ollama_answers(settings, limits.ollama_probe)) {
    if (auto cleaned = polish_ollama(settings, text, limits.model_call)) return std::move(cleaned).value();
  }
  return polish_heuristic(text);
}

}  // namespace

bool ollama_answers(const store::PolishSettings& settings, std::chrono::milliseconds limit) {
  platform::http::Request probe;
  probe.method = "GET";
  probe.url = settings.ollama_endpoint + "/api/tags";
  probe.timeout = limit;
  auto response = platform::http::send(std::move(probe));
  // A send failure, such as no server or a timeout, gives false; the body is never read.
  if (!response) return false;
  const uint16_t status = (*response)->status();
  return status >= 200 && status <= 299;
}

std::string polish_text(std::string_view text, const store::PolishSettings& settings, const PolishLimits& limits) {
  const std::string_view trimmed = trim_white_space(text);
  // Trimming first means every mode, "off" included, works on the trimmed text.
  if (trimmed.empty()) return {};

  switch (settings.mode) {
    case store::PolishMode::Heuristic: return polish_heuristic(trimmed);
    case store::PolishMode::Off: return std::string(trimmed);
    case store::PolishMode::Ollama: {
      auto cleaned = polish_ollama(settings, trimmed, limits.model_call);
      if (cleaned) return std::move(cleaned).value();
      return heuristic_after_failure("ollama", cleaned.error(), trimmed);
    }
    case store::PolishMode::Cloud: {
      auto cleaned = polish_cloud(settings, trimmed, limits.model_call);
      if (cleaned) return std::move(cleaned).value();
      return heuristic_after_failure("cloud", cleaned.error(), trimmed);
    }
    // Auto leaves the switch, so the call after it also covers any mode value not listed.
    case store::PolishMode::Auto: break;
  }
  return polish_auto(trimmed, settings, limits);
}

}  // namespace velto::polish
