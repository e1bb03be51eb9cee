/*
 * Turns a mono block into 22 band loudness values shared under a mutex, and writes them as a JSON
 * array for the overlay.
 */
#include "audio/level_meter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velto::audio {

void update_levels(std::span<const float> block, Levels& levels) {
  const size_t n = block.size();
  if (n == 0) return;
  LevelValues local;
  local.fill(0.06f);
  // band is n/22 rounded down, at least 1: n=100 gives 4, so samples 88–99 are ignored; n=10 gives
  // 1, so bands 10–21 stay at 0.06.
  const size_t band = std::max<size_t>(n / kLevelBands, 1);
  for (size_t i = 0; i < kLevelBands && i * band < n; ++i) {
    const size_t begin = i * band;
    const size_t end = std::min(n, (i + 1) * band);
    float sum = 0.0f;
    for (size_t k = begin; k < end; ++k) sum += block[k] * block[k];
    // Scaled by 11, so an RMS of about 0.09 already fills the bar.
    const float level = std::sqrt(sum / static_cast<float>(end - begin)) * 11.0f;
    // A band with a not-a-number sample shows as quiet rather than poisoning the payload.
    local[i] = std::isnan(level) ? 0.06f : std::clamp(level, 0.06f, 1.0f);
  }
  std::lock_guard g(levels.mutex);
  levels.values = local;
}

LevelValues copy_levels(Levels& levels) {
  std::lock_guard g(levels.mutex);
  return levels.values;
}

std::string levels_json(const LevelValues& values) {
  std::string out;
  out.reserve(kLevelBands * 12);
  out.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(',');
    // JSON has no infinity or NaN, so such values are written as null.
    if (!std::isfinite(values[i])) {
      out += "null";
      continue;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, values[i]);
    out.append(buf, r.ptr);
  }
  out.push_back(']');
  return out;
}

}  // namespace velto::audio
