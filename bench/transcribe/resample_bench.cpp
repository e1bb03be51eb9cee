// Resampling 60 s of 48 kHz (and 44.1 kHz) audio: ours against libsoxr's very-high-quality
// setting, measured in the same run. Prints the median times and their ratio (target at 48 kHz: at most 2).
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "transcribe/resample.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median times of ours and of libsoxr for 60 s of speech-like material at `rate`.
int measure(uint32_t rate, int rounds, bool target) {
  const size_t n = 60 * static_cast<size_t>(rate);
  // A few tones, one of them above 8 kHz, and some noise.
  std::vector<float> in(n);
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    in[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                               0.2 * std::sin(2 * std::numbers::pi * 1800 * t) +
                               0.1 * std::sin(2 * std::numbers::pi * 11000 * t)) +
            noise(rng);
  }

  std::vector<double> ours, soxr;
  std::vector<float> out(n * 16000 / rate + 4096);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  size_t ours_len = 0, soxr_len = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    ours_len = velto::transcribe::resample_to_16k(in, rate).size();
    ours.push_back(seconds_since(start));

    start = Clock::now();
    size_t done = 0;
    if (soxr_error_t e = soxr_oneshot(rate, 16000, 1, in.data(), n, nullptr, out.data(), out.size(), &done, &io, &q,
                                      nullptr)) {
      std::fprintf(stderr, "soxr: %s\n", e);
      return 1;
    }
    soxr_len = done;
    soxr.push_back(seconds_since(start));
  }
  const double a = median(ours), b = median(soxr);
  std::printf("resample 60 s at %u Hz, %d rounds (median)\n", rate, rounds);
  std::printf("  ours  %8.2f ms  (%zu samples)\n", a * 1e3, ours_len);
  std::printf("  soxr  %8.2f ms  (%zu samples, very high quality)\n", b * 1e3, soxr_len);
  std::printf("  ratio ours/soxr %.2f%s\n", a / b, target ? " (target <= 2.00)" : "");
  return 0;
}

}  // namespace

int main() {
  const char* env = std::getenv("VELTO_BENCH_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 7;
  if (int rc = measure(48000, rounds, true)) return rc;
  return measure(44100, rounds, false);
}
