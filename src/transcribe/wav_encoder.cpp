#include "transcribe/wav_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velto::transcribe {
namespace {

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Kept internal so that it is inlined into the conversion loop.
inline int16_t to_pcm16(float x) {
  x = x == x ? x : 0.0f;  // NaN
  // Within -1..1 the product stays within -32767..32767, so no second clamp is needed.
  x = std::min(std::max(x, -1.0f), 1.0f);
  return static_cast<int16_t>(x * 32767.0f);  // truncates toward zero
}

// Fills exactly kWavHeaderSize + 2 * samples.size() bytes at out.
void write_wav(uint8_t* out, std::span<const float> samples) {
  const uint64_t data_size = 2 * static_cast<uint64_t>(samples.size());
  std::memcpy(out, "RIFF", 4);
  put_u32(out + 4, static_cast<uint32_t>(36 + data_size));  // modulo 2^32 for huge inputs
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put_u32(out + 16, 16);
  put_u16(out + 20, 1);  // integer PCM
  put_u16(out + 22, 1);  // mono
  put_u32(out + 24, kWavSampleRate);
  put_u32(out + 28, kWavSampleRate * 2);
  put_u16(out + 32, 2);
  put_u16(out + 34, 16);
  std::memcpy(out + 36, "data", 4);
  put_u32(out + 40, static_cast<uint32_t>(data_size));
  uint8_t* p = out + kWavHeaderSize;
  if constexpr (std::endian::native == std::endian::little) {
    // Converted in small blocks that the compiler turns into vector code, then copied out.
    constexpr size_t kBlock = 256;
    int16_t block[kBlock];
    const float* in = samples.data();
    for (size_t done = 0; done < samples.size(); done += kBlock) {
      const size_t n = std::min(kBlock, samples.size() - done);
      for (size_t i = 0; i < n; ++i) block[i] = to_pcm16(in[done + i]);
      std::memcpy(p + 2 * done, block, 2 * n);
    }
  } else {
    for (float x : samples) {
      put_u16(p, static_cast<uint16_t>(to_pcm16(x)));
      p += 2;
    }
  }
}

}  // namespace

std::vector<uint8_t> encode_wav(std::span<const float> samples) {
  std::vector<uint8_t> out(kWavHeaderSize + 2 * samples.size());
  write_wav(out.data(), samples);
  return out;
}

std::string encode_wav_string(std::span<const float> samples) {
  std::string out(kWavHeaderSize + 2 * samples.size(), '\0');
  write_wav(reinterpret_cast<uint8_t*>(out.data()), samples);
  return out;
}

}  // namespace velto::transcribe
