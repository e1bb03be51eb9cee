// The clean-up dispatcher: picks the rules, Ollama, the cloud service or nothing according to the
// mode, and falls back to the rules whenever a service cannot deliver, so it never fails.
//
//   std::string cleaned = polish_text(raw, settings);   // blocks while a service answers
//   if (cleaned.empty()) cleaned = raw;                  // only when the trimmed text was empty
//
// Modes: "heuristic" the rules; "off" the trimmed text; "ollama" and "cloud" that service, and on
// failure one line "[polish] ollama failed (…); using heuristic" (or "cloud") on the standard error
// stream, then the rules; "auto" the cloud when a key is set, then Ollama when a GET of
// "/api/tags" answers 2xx within 0.6 s, then the rules, printing nothing.
//
// Thread-safety: any thread; `settings` is the caller's own copy. The longest wait (auto mode, both
// services failing slowly) is about 20 s + 0.6 s + 20 s.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "polish/model_polish.h"
#include "store/records.h"

namespace velto::polish {

inline constexpr std::chrono::milliseconds kOllamaProbeLimit{600};

// How long a clean-up call and auto mode's probe may take.
struct PolishLimits {
  std::chrono::milliseconds model_call = kModelCallLimit;
  std::chrono::milliseconds ollama_probe = kOllamaProbeLimit;
};

// Empty only when `text` is empty after trimming white space.
std::string polish_text(std::string_view text, const store::PolishSettings& settings, const PolishLimits& limits = {});

// True when a GET of `ollama_endpoint` + "/api/tags" answers 200-299 within `limit` (0.6 s unless given).
bool ollama_answers(const store::PolishSettings& settings, std::chrono::milliseconds limit = kOllamaProbeLimit);

}  // namespace velto::polish
