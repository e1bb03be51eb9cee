// The recording as a WAV file in memory: 16 kHz, mono, signed 16-bit PCM, a fixed 44-byte header.
//
//   std::vector<uint8_t> wav = encode_wav(samples);   // 44 + 2 * samples.size() bytes
//
// Never fails. Samples are clamped to -1..1 and scaled by 32767, so -1 gives -32767; NaN gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velto::transcribe {

inline constexpr uint32_t kWavSampleRate = 16000;
inline constexpr size_t kWavHeaderSize = 44;

std::vector<uint8_t> encode_wav(std::span<const float> samples);
// The same bytes in a string, for a request body without another copy.
std::string encode_wav_string(std::span<const float> samples);

}  // namespace velto::transcribe
