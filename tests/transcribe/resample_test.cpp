#include "transcribe/resample.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "support/tone_fit.h"

namespace velto::transcribe {
namespace {

std::vector<float> tone(double freq, uint32_t rate, size_t n, double amplitude = 1.0) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return out;
}

std::vector<float> ramp(size_t n) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i) / static_cast<float>(n);
  return out;
}

std::vector<float> soxr_very_high(const std::vector<float>& in, uint32_t rate) {
  std::vector<float> out(in.size() * kRecognitionRate / rate + 1024);
  size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_error_t e = soxr_oneshot(rate, kRecognitionRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                                &io, &q, nullptr);
  EXPECT_EQ(e, nullptr) << e;
  out.resize(done);
  return out;
}

test::ToneFit fit_tone(const std::vector<float>& y, double freq, size_t from, size_t to) {
  return test::fit_tone(y, freq, kRecognitionRate, from, to);
}

double rms(const std::vector<float>& y, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(y[i]) * y[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(ResampleTo16k, ShortcutsAndCopies) {
  const std::vector<float> some = ramp(5000);
  struct Case {
    uint32_t rate;
    std::vector<float> in;
    std::vector<float> want;
  } cases[] = {
      {0, {}, {}},   {16000, {}, {}}, {48000, {}, {}}, {44100, {}, {}}, {16000, some, some},  // unchanged
      {0, some, {}},  // no known speed: nothing usable
  };
  for (const auto& c : cases)
    EXPECT_EQ(resample_to_16k(c.in, c.rate), c.want) << "rate " << c.rate << ", n " << c.in.size();
}

TEST(ResampleTo16k, OutputIsEveryChunkAndTheFlushUntrimmed) {
  // n samples make ceil(n / 1024) chunks plus one flush chunk, all of whose output is kept.
  struct Case {
    uint32_t rate;
    size_t n;
  } cases[] = {{48000, 48000}, {44100, 44100}, {22050, 1000}, {96000, 300000}, {8000, 2048}, {32000, 1}, {44101, 5000}};
  for (const auto& c : cases) {
    const double in_total = static_cast<double>((c.n + 1023) / 1024 + 1) * 1024;
    const auto out = resample_to_16k(std::vector<float>(c.n, 0.25f), c.rate);
    EXPECT_EQ(out.size(), static_cast<size_t>(std::ceil(in_total * kRecognitionRate / c.rate)))
        << "rate " << c.rate << ", n " << c.n;
  }
  // One second at 48 kHz: 47 chunks (the last 896 samples and 128 zeros) and the flush.
  EXPECT_EQ(resample_to_16k(std::vector<float>(48000, 0.1f), 48000).size(), 48u * 1024 / 3);
}

TEST(ResampleTo16k, StartsWithTheDelayOfHalfTheSincLength) {
  const auto out = resample_to_16k(tone(1000, 48000, 48000), 48000);
  // 128 input samples of delay are about 43 output samples; the first ones are near silence.
  for (size_t i = 0; i < 20; ++i) EXPECT_LT(std::fabs(out[i]), 1e-3) << i;
  const auto fit = fit_tone(out, 1000, 200, 15000);
  EXPECT_NEAR(fit.amplitude, 1.0, 1e-3);
  // The tone starts at output 128 / 3: compare with a delayed ideal sine.
  const double w = 2 * std::numbers::pi * 1000 / kRecognitionRate;
  for (size_t i = 1000; i < 1010; ++i) EXPECT_NEAR(out[i], std::sin(w * (i - 128.0 / 3)), 2e-3) << i;
}

TEST(ResampleTo16k, MatchesSoxrVeryHighQualityInThePassband) {
  // 44101 Hz has no short cycle of output positions: every output interpolates the table afresh.
  for (uint32_t rate : {48000u, 44100u, 44101u}) {
    // Flat to 6.5 kHz; 7 kHz already lies in the filter's transition band (cutoff 7.6 kHz).
    double worst_gain_db = 0, worst_snr_db = std::numeric_limits<double>::infinity(), soxr_snr_db = worst_snr_db;
    for (double f : {100.0, 440.0, 1000.0, 3000.0, 5000.0, 6500.0, 7000.0}) {
      const auto in = tone(f, rate, 2 * rate, 0.5);
      const auto ours = resample_to_16k(in, rate);
      const auto ref = soxr_very_high(in, rate);
      ASSERT_GT(ref.size(), 31000u);
      const auto a = fit_tone(ours, f, 500, 31000), b = fit_tone(ref, f, 500, 31000);
      const double gain_db = db(a.amplitude / b.amplitude);
      const double snr = db(a.amplitude / std::sqrt(2) / a.residual_rms);
      std::printf("rate %u tone %6.0f Hz: ours/soxr %+.5f dB, ours SNR %.1f dB, soxr SNR %.1f dB\n", rate, f, gain_db,
                  snr, db(b.amplitude / std::sqrt(2) / b.residual_rms));
      if (f <= 6500)
        worst_gain_db = std::max(worst_gain_db, std::fabs(gain_db));
      else
        EXPECT_LT(std::fabs(gain_db), 0.25) << rate << " " << f;
      worst_snr_db = std::min(worst_snr_db, snr);
      soxr_snr_db = std::min(soxr_snr_db, db(b.amplitude / std::sqrt(2) / b.residual_rms));
    }
    std::printf("rate %u: passband (to 6.5 kHz) error %.5f dB, worst SNR %.1f dB (soxr %.1f dB)\n", rate, worst_gain_db,
                worst_snr_db, soxr_snr_db);
    EXPECT_LT(worst_gain_db, 0.01) << rate;
    EXPECT_GT(worst_snr_db, 110) << rate;
  }
}

TEST(ResampleTo16k, AttenuatesTonesAboveEightKilohertz) {
  for (uint32_t rate : {48000u, 44100u}) {
    for (double f : {9000.0, 10000.0, 12000.0, 20000.0}) {
      const auto in = tone(f, rate, 2 * rate, 0.5);
      const auto ours = resample_to_16k(in, rate);
      const auto ref = soxr_very_high(in, rate);
      const double in_rms = 0.5 / std::sqrt(2);
      const double ours_db = db(rms(ours, 500, 31000) / in_rms), ref_db = db(rms(ref, 500, 31000) / in_rms);
      std::printf("rate %u tone %6.0f Hz: ours %.1f dB, soxr %.1f dB\n", rate, f, ours_db, ref_db);
      EXPECT_LT(ours_db, -120) << rate << " " << f;
    }
  }
}

TEST(ResampleTo16k, OddSamplesNeverBreakIt) {
  // Not-a-number, infinities and values far outside [-1, 1] pass through the arithmetic; the
  // shape of the output stays that of clean input.
  const size_t n = 10000;
  const auto clean = resample_to_16k(std::vector<float>(n, 0.0f), 44100);
  for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -7.5f}) {
    std::vector<float> in(n, 0.0f);
    in[n / 2] = odd;
    EXPECT_EQ(resample_to_16k(in, 44100).size(), clean.size()) << odd;
  }
}

// Deterministic full-band noise from an integer generator, the same on every machine.
std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> out(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<float>(static_cast<int32_t>(x)) * 0x1p-31f;
  }
  return out;
}

// FNV-1a over the length and the bit pattern of every sample.
uint64_t checksum(const std::vector<float>& v) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](uint64_t word, int bytes) {
    for (int b = 0; b < bytes; ++b) {
      h ^= (word >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  mix(v.size(), 8);
  for (float f : v) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    mix(bits, 4);
  }
  return h;
}

// The output of the resampler, pinned bit for bit. Machines with fused multiply-add (AVX2)
// and those without round the filter sums differently, so each has its own set.
TEST(ResampleTo16k, OutputIsPinnedBitForBit) {
  struct Case {
    uint32_t rate;
    size_t n;
    uint64_t fused, separate;
  };
  const Case cases[] = {
      {48000, 1, 0x76ab027f1e5dd011ull, 0x76ab027f1e5dd011ull},
      {48000, 2400, 0x17242f5a49aba175ull, 0x838d570efacc43ebull},
      {48000, 48017, 0x5994f6da798ce66dull, 0x21a8a03094da354eull},
      {44100, 1, 0x907e68ddba14c20cull, 0x907e68ddba14c20cull},
      {44100, 2400, 0x3593f6843f8bf0aeull, 0x9d434b33c8a8594dull},
      {44100, 48017, 0xc3b696fb35d5fa23ull, 0xbb8506e5664a8e9dull},
      {22050, 2400, 0x8c691e01d0960c0cull, 0x99aea18c700471b3ull},
      {8000, 2400, 0x0acb7991b2419376ull, 0xa1fa14db6b036ddfull},
      {96000, 48017, 0xa27709b23349dd1eull, 0xefc2a8cb4772053cull},
      {47999, 2400, 0x1b3aa16f37e58688ull, 0x8607fd46372ccc8eull},
      {47999, 48017, 0x221b5677c3528b35ull, 0x1431dc3cc84a2ba4ull},
  };
  const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  for (const auto& c : cases) {
    const auto in = noise(c.n, c.rate);
    const uint64_t got = checksum(resample_to_16k(in, c.rate));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(got));
    EXPECT_EQ(got, fused ? c.fused : c.separate) << c.rate << " Hz, " << c.n << " samples: " << hex;
    // The same again, with whatever the first call left behind.
    EXPECT_EQ(checksum(resample_to_16k(in, c.rate)), got) << c.rate << " Hz, " << c.n << " samples";
  }
}

TEST(ResampleTo16k, ThreadsAtSeveralRatesGetWhatOneThreadGets) {
  // Rates this process has not used yet, so that the threads make their filters at once.
  const uint32_t rates[] = {32000, 24000, 11025, 88200};
  std::vector<std::vector<float>> inputs;
  for (uint32_t r : rates) inputs.push_back(noise(20000, r));
  std::vector<uint64_t> together(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] { together[t] = checksum(resample_to_16k(inputs[t % 4], rates[t % 4])); });
  for (auto& t : threads) t.join();
  for (size_t t = 0; t < together.size(); ++t)
    EXPECT_EQ(together[t], checksum(resample_to_16k(inputs[t % 4], rates[t % 4]))) << rates[t % 4];
}

TEST(SincResampler, TakesOnlyWholeChunks) {
  auto made = SincResampler::create(48000, kRecognitionRate);
  ASSERT_TRUE(made);
  std::vector<float> out;
  EXPECT_FALSE((*made)->process(std::vector<float>(1023), out));
  EXPECT_FALSE((*made)->process(std::vector<float>(1025), out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE((*made)->process(std::vector<float>(1024), out));
  EXPECT_FALSE(SincResampler::create(0, kRecognitionRate));
}

TEST(SincResampler, SeveralChunksAtOnceGiveWhatOneAtATimeGives) {
  for (uint32_t rate : {48000u, 44100u, 47999u, 8000u}) {
    const auto in = noise(1024 * 21, rate);
    auto one = SincResampler::create(rate, kRecognitionRate);
    auto many = SincResampler::create(rate, kRecognitionRate);
    ASSERT_TRUE(one && many);
    std::vector<float> a, b;
    for (size_t s = 0; s < in.size(); s += 1024) ASSERT_TRUE((*one)->process(std::span(in).subspan(s, 1024), a));
    ASSERT_TRUE((*many)->process_chunks(std::span(in).first(1024 * 16), b));
    ASSERT_TRUE((*many)->process_chunks(std::span(in).subspan(1024 * 16), b));
    ASSERT_TRUE((*one)->flush(a));
    ASSERT_TRUE((*many)->flush(b));
    EXPECT_EQ(checksum(a), checksum(b)) << rate;
    EXPECT_EQ(a.size(), b.size()) << rate;
  }
  auto r = SincResampler::create(48000, kRecognitionRate);
  std::vector<float> out;
  EXPECT_FALSE((*r)->process_chunks(std::vector<float>(1024 * 17), out));
  EXPECT_FALSE((*r)->process_chunks(std::vector<float>(1500), out));
  EXPECT_FALSE((*r)->process_chunks({}, out));
  EXPECT_TRUE(out.empty());
}

// A recording converted while it grows, at any points of its growth, comes out bit for bit as the
// whole converted at once.
TEST(ResampleTo16k, ConvertedWhileGrowingGivesWhatTheWholeGives) {
  struct Case {
    uint32_t rate;
    size_t length;
    std::vector<size_t> advances;  // the recording's length at each advance
  };
  const Case cases[] = {
      {48000, 48000 * 3 + 517, {0, 1000, 1024, 1024 * 20, 1024 * 20 + 3, 48000 * 3}},
      {44100, 44100 * 2, {44100 * 2}},  // all of it ahead; only the flush is left
      {48000, 1024 * 40, {1024 * 40}},  // whole chunks only, nothing padded
      {47999, 700, {300, 700}},         // shorter than one chunk
      {8000, 8000 + 11, {4000}},        // upwards
      {16000, 5000, {2500}},            // no conversion at all
      {0, 5000, {2500}},                // unknown speed
      {48000, 0, {}},                   // nothing recorded
  };
  for (const auto& c : cases) {
    const auto in = noise(c.length, c.rate ? c.rate : 1);
    ResampleTo16k growing(c.rate);
    for (size_t at : c.advances) growing.advance(std::span(in).first(at));
    const auto got = growing.finish(in);
    const auto whole = resample_to_16k(in, c.rate);
    EXPECT_EQ(got.size(), whole.size()) << c.rate << " " << c.length;
    EXPECT_EQ(checksum(got), checksum(whole)) << c.rate << " " << c.length;
  }
}

TEST(DecimateTo16k, AveragesGroupsOfInputSamples) {
  std::vector<float> x(30);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i * i);
  auto mean = [&](size_t from, size_t to) {
    float s = 0;
    for (size_t i = from; i < to; ++i) s += x[i];
    return s / static_cast<float>(to - from);
  };

  // 48 kHz: groups of three.
  auto at48 = decimate_to_16k(x, 48000);
  ASSERT_EQ(at48.size(), 10u);
  for (size_t j = 0; j < at48.size(); ++j) EXPECT_EQ(at48[j], mean(3 * j, 3 * j + 3)) << j;

  // 44.1 kHz (2.75625 inputs per output): groups of two or three.
  auto at44 = decimate_to_16k(x, 44100);
  ASSERT_EQ(at44.size(), 10u);  // floor(30 / 2.75625)
  const size_t groups[][2] = {{0, 2}, {2, 5}, {5, 8}, {8, 11}, {11, 13}};
  for (size_t j = 0; j < 5; ++j) EXPECT_EQ(at44[j], mean(groups[j][0], groups[j][1])) << j;

  // 8 kHz is an upsampling: every sample twice.
  auto at8 = decimate_to_16k(x, 8000);
  ASSERT_EQ(at8.size(), 60u);
  for (size_t j = 0; j < at8.size(); ++j) EXPECT_EQ(at8[j], x[j / 2]) << j;

  EXPECT_TRUE(decimate_to_16k({}, 48000).empty());
  EXPECT_TRUE(decimate_to_16k(x, 0).empty());
}

}  // namespace
}  // namespace velto::transcribe
