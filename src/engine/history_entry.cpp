#include "engine/history_entry.h"

#include <cmath>
#include <limits>

namespace velto::engine {
namespace {

// Rounds half away from zero into an unsigned integer type, clamping at both ends (NaN gives 0).
template <class U>
U round_saturating(double x) {
  const double r = std::round(x);
  if (!(r > 0.0)) return 0;
  // The largest double below 2^64 is fine; anything at or above the limit saturates.
  if (r >= static_cast<double>(std::numeric_limits<U>::max())) return std::numeric_limits<U>::max();
  return static_cast<U>(r);
}

}  // namespace

std::string duration_text(double seconds) {
  const uint64_t s = round_saturating<uint64_t>(seconds);
  const uint64_t rest = s % 60;
  return std::to_string(s / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

uint32_t words_per_minute(uint64_t words, double seconds) {
  if (!(seconds > 0.0)) return 0;
  return round_saturating<uint32_t>(static_cast<double>(words) / (seconds / 60.0));
}

uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return since > 0 ? static_cast<uint64_t>(since) : 0;
}

store::Entry dictation_entry(std::string_view text, uint64_t words, double seconds,
                             std::chrono::system_clock::time_point now) {
  store::Entry e;
  e.text = std::string(text);
  e.words = words;
  e.source = "Dictation";
  e.wpm = words_per_minute(words, seconds);
  e.duration = duration_text(seconds);
  e.created_at = unix_seconds(now);
  return e;
}

}  // namespace velto::engine
