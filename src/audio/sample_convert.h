// Turning one block of interleaved samples into one mono block of floats.
//
// Signed 16-bit samples are divided by 32767, so -32768 gives about -1.0000305; unsigned 16-bit
// samples are centred on 32768 and scaled by 2^-15. With more than one channel each frame gives
// the sum of its converted samples (added in order, in single precision) divided by the channel
// count; a shorter last frame is still divided by the full count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velto::audio {

inline float convert_sample(int16_t s) { return static_cast<float>(s) / 32767.0f; }
inline float convert_sample(uint16_t s) { return static_cast<float>(static_cast<int>(s) - 32768) * 0x1p-15f; }
inline float convert_sample(float s) { return s; }

// A channel count of 0 or 1 converts each sample on its own.
std::vector<float> downmix_i16(std::span<const int16_t> block, uint16_t channels);
std::vector<float> downmix_u16(std::span<const uint16_t> block, uint16_t channels);
std::vector<float> downmix_f32(std::span<const float> block, uint16_t channels);

}  // namespace velto::audio
