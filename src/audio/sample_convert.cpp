#include "audio/sample_convert.h"

namespace velto::audio {
namespace {

template <class T>
std::vector<float> downmix(std::span<const T> block, uint16_t channels) {
  std::vector<float> out;
  if (channels <= 1) {
    out.reserve(block.size());
    for (T s : block) out.push_back(convert_sample(s));
    return out;
  }
  const size_t n = block.size();
  out.reserve((n + channels - 1) / channels);
  const float count = static_cast<float>(channels);
  for (size_t frame = 0; frame < n; frame += channels) {
    const size_t end = frame + channels < n ? frame + channels : n;
    float sum = 0.0f;
    for (size_t k = frame; k < end; ++k) sum += convert_sample(block[k]);
    out.push_back(sum / count);
  }
  return out;
}

}  // namespace

std::vector<float> downmix_i16(std::span<const int16_t> block, uint16_t channels) { return downmix(block, channels); }
std::vector<float> downmix_u16(std::span<const uint16_t> block, uint16_t channels) { return downmix(block, channels); }
std::vector<float> downmix_f32(std::span<const float> block, uint16_t channels) { return downmix(block, channels); }

}  // namespace velto::audio
