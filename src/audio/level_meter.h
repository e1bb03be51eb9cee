// The level meter: 22 loudness values for the overlay's bars, from the latest block alone.
//
//   auto levels = std::make_shared<Levels>();           // 22 zeros until the first block
//   update_levels(block, *levels);                       // on the audio layer's thread
//   auto values = copy_levels(*levels);                  // on the capture thread, every tick
//   app.emit_to("overlay", "audio:levels", levels_json(values));
//
// Thread-safety: Levels is guarded by its own mutex, held only to copy the 22 values.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>

namespace velto::audio {

inline constexpr size_t kLevelBands = 22;
using LevelValues = std::array<float, kLevelBands>;

struct Levels {
  std::mutex mutex;
  LevelValues values{};  // index 0 is the start of the block
};

// Replaces all 22 values from one mono block: band i is the RMS of the i-th stretch of n/22
// samples (at least 1) times 11, clamped to 0.06..1. An empty block changes nothing.
void update_levels(std::span<const float> block, Levels& levels);

LevelValues copy_levels(Levels& levels);

// The audio:levels payload: a JSON array of the 22 values, each written in its shortest form
// that reads back as the same single-precision value (0 as "0").
std::string levels_json(const LevelValues& values);

}  // namespace velto::audio
