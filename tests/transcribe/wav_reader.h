// Reads the 16-bit PCM WAV files of the shared test data as mono float samples.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace velto::testing {

// Holds the file's sample rate and its decoded samples. A returned value always has its rate from
// a "fmt " chunk, because the "data" branch refuses a file until such a chunk has set the bit
// depth and channel count.
struct WavAudio {
  uint32_t rate = 0;
  std::vector<float> samples;  // first channel only
};

inline std::optional<WavAudio> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Little-endian readers. The size checks keep offsets inside b: the fmt branch needs len >= 16,
  // and each chunk body must fit in the file.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  WavAudio out;
  uint32_t channels = 0, bits = 0;
  // Chunks start after the 12-byte RIFF header. Each chunk has an 8-byte header: a four-letter id,
  // then the body length.
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t len = u32(at + 4);
    const size_t body = at + 8;
    // A chunk that claims more bytes than the file holds makes the whole file unreadable.
    if (body + len > b.size()) return std::nullopt;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16) {
      if (u16(body) != 1) return std::nullopt;  // PCM only
      channels = u16(body + 2);
      out.rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      // A "fmt " chunk must come before the data chunk, and only 16-bit files are accepted.
      if (bits != 16 || channels == 0) return std::nullopt;
      const size_t frame = 2 * channels;
      // Only the first two bytes of each frame are read, so only the first channel is kept. A
      // trailing partial frame is dropped: stereo data of length 10 gives 2 frames and leaves 2
      // bytes unread.
      for (size_t p = body; p + frame <= body + len; p += frame)
        out.samples.push_back(static_cast<float>(static_cast<int16_t>(u16(p))) / 32768.0f);
      return out;
    }
    // Chunk bodies are padded to an even length, so len 5 puts the next chunk at body + 6.
    at = body + len + (len & 1);
  }
  // A file with no data chunk gives nothing.
  return std::nullopt;
}

}  // namespace velto::testing
