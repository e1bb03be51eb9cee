// Resampling 60 s, 1 s and 0.05 s of 48 kHz and 44.1 kHz audio: ours against libsoxr's
// very-high-quality setting, measured in the same run, each round timing both one after the
// other. Prints the median times and their ratio with its target (60 s and 1 s: at most 1,
// 0.05 s: at most 2), and the time of our very first call at each rate, which builds its filter.
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "bench/support/median.h"
#include "transcribe/resample.h"

namespace {

using velto::bench::median;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A few tones, one of them above 8 kHz, and some noise.
std::vector<float> material(uint32_t rate, size_t n) {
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
  return in;
}

struct Length {
  double seconds;
  int rounds;
  int calls;  // per timed round, so that short ones rise above the clock's grain
  double target;
};

int measure(uint32_t rate, const Length& len, int rounds_scale) {
  const size_t n = static_cast<size_t>(len.seconds * rate);
  const std::vector<float> in = material(rate, n);
  const int rounds = std::max(3, len.rounds * rounds_scale / 7);

  std::vector<double> ours, soxr;
  std::vector<float> out(n * 16000 / rate + 4096);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  size_t ours_len = 0, soxr_len = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int c = 0; c < len.calls; ++c) ours_len = velto::transcribe::resample_to_16k(in, rate).size();
    ours.push_back(seconds_since(start) / len.calls);

    start = Clock::now();
    for (int c = 0; c < len.calls; ++c) {
      size_t done = 0;
      if (soxr_error_t e = soxr_oneshot(rate, 16000, 1, in.data(), n, nullptr, out.data(), out.size(), &done, &io, &q,
                                        nullptr)) {
        std::fprintf(stderr, "soxr: %s\n", e);
        return 1;
      }
      soxr_len = done;
    }
    soxr.push_back(seconds_since(start) / len.calls);
  }
  const double a = median(ours), b = median(soxr);
  std::printf("resample %g s at %u Hz, %d rounds of %d (median)\n", len.seconds, rate, rounds, len.calls);
  std::printf("  ours  %9.3f ms  (%zu samples)\n", a * 1e3, ours_len);
  std::printf("  soxr  %9.3f ms  (%zu samples, very high quality)\n", b * 1e3, soxr_len);
  std::printf("  ratio ours/soxr %.2f (target <= %.2f)\n", a / b, len.target);
  return 0;
}

}  // namespace

int main() {
  const char* env = std::getenv("VELTO_BENCH_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 7;
  const Length lengths[] = {{60, 15, 1, 1.0}, {1, 41, 5, 1.0}, {0.05, 101, 20, 2.0}};
  for (uint32_t rate : {48000u, 44100u}) {
    // The first call at a rate also makes that rate's filter.
    const std::vector<float> first = material(rate, rate / 20);
    const auto start = Clock::now();
    (void)velto::transcribe::resample_to_16k(first, rate);
    std::printf("first call at %u Hz (0.05 s): %.3f ms\n", rate, seconds_since(start) * 1e3);
    for (const auto& len : lengths)
      if (int rc = measure(rate, len, rounds)) return rc;
  }
  return 0;
}
