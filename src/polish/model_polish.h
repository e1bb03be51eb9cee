// Clean-up by a language model: a local Ollama server or a cloud chat-completions service.
// Each call builds its own HTTP client with a whole-request limit (20 s unless given), sends the
// fixed instruction with the text and returns the model's cleaned answer. Nothing is retried or
// printed.
//
//   auto r = polish_ollama(settings, "um hello there");
//   if (!r) fallback(r.error());    // "empty response", "error sending request for url (…)", …
//
// Endpoints are used exactly as stored: a trailing "/" is kept.
// Thread-safety: any thread; the call blocks until the reply is read or the limit strikes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/records.h"

namespace velto::polish {

inline constexpr std::chrono::milliseconds kModelCallLimit{20000};

// POST of `ollama_endpoint` + "/api/generate". Fails with the HTTP client's description,
// "error decoding response body" or "empty response".
Result<std::string> polish_ollama(const store::PolishSettings& settings, std::string_view text,
                                  std::chrono::milliseconds limit = kModelCallLimit);

// POST of `cloud_endpoint` + "/v1/chat/completions" with the bearer key. Fails with "no api key"
// (nothing is sent), the HTTP client's description, "error decoding response body" or "empty response".
Result<std::string> polish_cloud(const store::PolishSettings& settings, std::string_view text,
                                 std::chrono::milliseconds limit = kModelCallLimit);

}  // namespace velto::polish
