// Sample conversion, downmix, the level meter and the audio:levels payload: pure functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "audio/level_meter.h"
#include "audio/sample_convert.h"

using namespace velto::audio;

// Signed values are divided by 32767, so 32767 maps to exactly 1 and -32768 to -32768/32767 ≈
// -1.0000305. Unsigned values are offset by 32768 and divided by 32768, so 0 maps to -1 and 65535
// falls just short of 1.
TEST(SampleConvert, SixteenBitEndsAndMiddle) {
  EXPECT_EQ(convert_sample(int16_t{32767}), 1.0f);
  EXPECT_EQ(convert_sample(int16_t{0}), 0.0f);
  EXPECT_FLOAT_EQ(convert_sample(int16_t{-32768}), -1.0000305f);
  EXPECT_LT(convert_sample(int16_t{-32768}), -1.0f);  // 32767, not 32768, is the divisor

  EXPECT_EQ(convert_sample(uint16_t{0}), -1.0f);
  EXPECT_EQ(convert_sample(uint16_t{32768}), 0.0f);
  EXPECT_EQ(convert_sample(uint16_t{65535}), 32767.0f / 32768.0f);  // about 0.99997
}

// Each frame's sum is divided by the channel count. A trailing partial frame is divided by that
// count too: {1.0} with two channels gives 0.5.
TEST(SampleConvert, DownmixAveragesEachFrameOverTheChannelCount) {
  struct Case {
    const char* what;
    std::vector<float> block;
    uint16_t channels;
    std::vector<float> mono;
  };
  const std::vector<Case> cases = {
      {"stereo", {0.5f, -0.5f, 1.0f, 1.0f}, 2, {0.0f, 1.0f}},
      {"mono is copied unchanged", {0.25f, -1.0f, 0.125f}, 1, {0.25f, -1.0f, 0.125f}},
      {"a short last frame is still divided by the count", {0.5f, -0.5f, 1.0f}, 2, {0.0f, 0.5f}},
      {"three channels", {0.3f, 0.3f, 0.3f, 1.0f, -1.0f, 0.5f}, 3, {(0.3f + 0.3f + 0.3f) / 3.0f, 0.5f / 3.0f}},
      {"empty block", {}, 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(downmix_f32(c.block, c.channels), c.mono) << c.what;
}

// Worked unsigned frames: {0, 65535} gives (-1 + 32767/32768) / 2 = -2^-16. The lone trailing {0}
// gives -1 / 2 = -0.5.
TEST(SampleConvert, IntegerBlocksAreConvertedBeforeTheyAreAdded) {
  const std::vector<int16_t> i16 = {32767, -32768, 0, 32767};
  const auto m = downmix_i16(i16, 2);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_FLOAT_EQ(m[0], (1.0f + -1.0000305f) / 2.0f);
  EXPECT_FLOAT_EQ(m[1], 0.5f);

  const std::vector<uint16_t> u16 = {0, 65535, 32768, 32768, 0};
  const auto u = downmix_u16(u16, 2);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0], -0x1p-16f);  // (-1 + 32767/32768) / 2
  EXPECT_EQ(u[1], 0.0f);
  EXPECT_EQ(u[2], -0.5f);

  EXPECT_EQ(downmix_u16(std::vector<uint16_t>{0, 32768, 65535}, 1),
            (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
}

namespace {

// Runs one block through a fresh Levels and returns a copy of its values.
LevelValues measure(const std::vector<float>& block) {
  Levels levels;
  update_levels(block, levels);
  return copy_levels(levels);
}

std::vector<float> repeated(size_t n, float v) { return std::vector<float>(n, v); }

}  // namespace

// A fresh meter reads all zeros. An empty update after a loud block keeps the level of 1 it
// measured.
TEST(LevelMeter, EmptyBlockLeavesTheValuesAsTheyWere) {
  Levels levels;
  update_levels({}, levels);
  EXPECT_EQ(copy_levels(levels), LevelValues{});

  const std::vector<float> loud = repeated(44, 1.0f);
  update_levels(loud, levels);
  update_levels({}, levels);
  EXPECT_EQ(copy_levels(levels)[0], 1.0f);
}

// With fewer samples than bands, band i takes sample i, read as |x| * 11 clamped to 0.06..1. For
// example, -0.05 gives 0.55, 0.1 gives 1.1 capped to 1, and 0 gives the 0.06 floor. Bands with no
// sample also read the floor.
TEST(LevelMeter, ShortBlockMeasuresOneSamplePerBand) {
  const auto v = measure({0.1f, -0.05f, 0.0f, 0.2f, 1.0f});
  const float expect[] = {1.0f, 0.55f, 0.06f, 1.0f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(v[i], expect[i]) << "band " << i;
  for (int i = 5; i < 22; ++i) EXPECT_EQ(v[i], 0.06f) << "band " << i;
}

TEST(LevelMeter, BandsAreConsecutiveStretchesOfTheBlock) {
  // 44 samples: two per band, band i at (i+1)*0.04 after the factor of 11.
  std::vector<float> block;
  for (int i = 0; i < 22; ++i) block.insert(block.end(), 2, (i + 1) * 0.04f / 11.0f);
  const auto v = measure(block);
  EXPECT_EQ(v[0], 0.06f);  // 0.04 is below the floor
  for (int i = 1; i < 22; ++i) EXPECT_NEAR(v[i], (i + 1) * 0.04f, 1e-6) << "band " << i;

  // 65 samples: still two per band; the last 21 samples are not measured.
  std::vector<float> tail = repeated(44, 0.0f);
  tail.insert(tail.end(), 21, 1.0f);
  EXPECT_EQ(measure(tail), measure(repeated(44, 0.0f)));
}

// Full-scale square and 440 Hz sine blocks both reach the ceiling. An RMS of 0.09 gives 0.09 * 11
// = 0.99, under 1. An RMS of 0.005 gives 0.055, below the floor, so it reads 0.06.
TEST(LevelMeter, SilenceGivesTheFloorAndFullScaleTheCeiling) {
  LevelValues floor;
  floor.fill(0.06f);
  LevelValues ceiling;
  ceiling.fill(1.0f);
  EXPECT_EQ(measure(repeated(480, 0.0f)), floor);
  std::vector<float> square(480);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? -1.0f : 1.0f;
  EXPECT_EQ(measure(square), ceiling);
  std::vector<float> sine(4800);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(i * 2 * M_PI * 440 / 48000));
  EXPECT_EQ(measure(sine), ceiling);
  // Just under 1/11 RMS stays under the ceiling; a whisper sits on the floor.
  EXPECT_LT(measure(repeated(220, 0.09f))[0], 1.0f);
  EXPECT_EQ(measure(repeated(220, 0.005f))[0], 0.06f);
}

// The NaN in band 0 reads as the floor, while band 1 (0.5 * 11, capped) reads 1. The payload must
// still parse, so no NaN token may reach the JSON.
TEST(LevelMeter, NotANumberShowsAsQuietAndKeepsThePayloadValid) {
  auto block = repeated(44, 0.5f);
  block[0] = std::numeric_limits<float>::quiet_NaN();
  const auto v = measure(block);
  EXPECT_EQ(v[0], 0.06f);
  EXPECT_EQ(v[1], 1.0f);
  EXPECT_FALSE(nlohmann::json::parse(levels_json(v), nullptr, false).is_discarded());
}

// Values take their shortest form: 1 rather than 1.0, and 0.06 rather than a long float expansion.
// The 16-character prefix covers three values and the start of the fourth.
TEST(LevelsPayload, ZerosAndShortestForms) {
  EXPECT_EQ(levels_json(LevelValues{}), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
  LevelValues v{};
  v.fill(0.06f);
  v[1] = 1.0f;
  v[2] = 0.55f;
  const std::string s = levels_json(v);
  EXPECT_EQ(s.substr(0, 16), "[0.06,1,0.55,0.0");
}

// The fixed seed keeps the 200 rounds repeatable. Each number, read back with strtof, must equal
// its float exactly and be followed by a comma, or by ']' after the 22nd.
TEST(LevelsPayload, EveryValueReadsBackAsTheSameFloat) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.06f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    LevelValues v;
    for (auto& x : v) x = dist(rng);
    const std::string payload = levels_json(v);
    ASSERT_FALSE(nlohmann::json::parse(payload, nullptr, false).is_discarded()) << payload;
    const char* p = payload.c_str() + 1;  // past '['
    for (size_t i = 0; i < 22; ++i) {
      char* end = nullptr;
      ASSERT_EQ(std::strtof(p, &end), v[i]) << payload;
      ASSERT_EQ(*end, i < 21 ? ',' : ']');
      p = end + 1;
    }
  }
}
