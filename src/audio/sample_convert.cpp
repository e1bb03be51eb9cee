/*
 * Converts interleaved signed 16-bit, unsigned 16-bit or float blocks to mono floats, averaging
 * each frame's channels after convert_sample.
 */
#include "audio/sample_convert.h"

namespace velto::audio {
namespace {

template <class T>
std::vector<float> downmix(std::span<const T> block, uint16_t channels) {
  std::vector<float> out;
  // One channel, or zero, is converted sample by sample with no averaging.
  if (channels <= 1) {
    out.reserve(block.size());
    for (T s : block) out.push_back(convert_sample(s));
    return out;
  }
  const size_t n = block.size();
  // Frames are rounded up: 7 samples over 2 channels give 4 outputs.
  out.resize((n + channels - 1) / channels);
  const float count = static_cast<float>(channels);
  size_t frame = 0, o = 0;
  for (; frame + channels <= n; frame += channels) {
    float sum = 0.0f;
    for (size_t k = 0; k < channels; ++k) sum += convert_sample(block[frame + k]);
    out[o++] = sum / count;
  }
  if (frame < n) {  // a shorter last frame, still divided by the full count
    float sum = 0.0f;
    for (; frame < n; ++frame) sum += convert_sample(block[frame]);
    // With 7 samples and 2 channels the last frame holds one sample, so out[3] is that sample
    // divided by 2.
    out[o] = sum / count;
  }
  return out;
}

}  // namespace

std::vector<float> downmix_i16(std::span<const int16_t> block, uint16_t channels) { return downmix(block, channels); }
std::vector<float> downmix_u16(std::span<const uint16_t> block, uint16_t channels) { return downmix(block, channels); }
std::vector<float> downmix_f32(std::span<const float> block, uint16_t channels) { return downmix(block, channels); }

}  // namespace velto::audio
