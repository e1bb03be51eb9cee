// Cost of one data callback on the audio layer's thread: downmix of a 10 ms block, the level
// meter, and the append to the recording. Target: well under 20 us per block, the budget of a
// 10 ms period with room for the layer and the rest of the machine. The "of_budget" counter is
// the measured time as a share of that budget (0.01 = 1 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include "audio/capture.h"
#include "audio/sample_convert.h"

using namespace velto::audio;

namespace {

constexpr double kBudgetNs = 20'000;
constexpr size_t kFrames = 480;  // 10 ms at 48 kHz
// A recording this long (about 10 min at 48 kHz) is cleared and refilled, so memory stays flat.
constexpr size_t kMaxRecording = 48000 * 600;

template <class T>
std::vector<T> speech_like_block(size_t samples) {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<T> out(samples);
  for (size_t i = 0; i < samples; ++i) {
    float v = 0.3f * std::sin(static_cast<float>(i) * 0.05f) + noise(rng);
    v = std::fmax(-1.0f, std::fmin(1.0f, v));
    if constexpr (std::is_same_v<T, float>)
      out[i] = v;
    else
      out[i] = static_cast<T>(v * 32767.0f);
  }
  return out;
}

CaptureContext make_context(uint16_t channels) {
  auto buffer = std::make_shared<SampleBuffer>();
  buffer->samples.reserve(kMaxRecording + kFrames);
  return CaptureContext{std::make_shared<Levels>(), buffer, channels};
}

void keep_bounded(CaptureContext& ctx) {
  if (ctx.buffer->samples.size() > kMaxRecording) ctx.buffer->samples.clear();
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, Clock::time_point started) {
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - started).count();
  state.SetItemsProcessed(state.iterations());
  state.counters["of_budget"] = ns / static_cast<double>(state.iterations()) / kBudgetNs;
}

void BM_DataCallbackF32Stereo10ms(benchmark::State& state) {
  auto ctx = make_context(2);
  const auto block = speech_like_block<float>(kFrames * 2);
  const auto started = Clock::now();
  for (auto _ : state) {
    on_capture_data_f32(ctx, block);
    keep_bounded(ctx);
  }
  report(state, started);
}
BENCHMARK(BM_DataCallbackF32Stereo10ms);

void BM_DataCallbackI16Stereo10ms(benchmark::State& state) {
  auto ctx = make_context(2);
  const auto block = speech_like_block<int16_t>(kFrames * 2);
  const auto started = Clock::now();
  for (auto _ : state) {
    on_capture_data_i16(ctx, block);
    keep_bounded(ctx);
  }
  report(state, started);
}
BENCHMARK(BM_DataCallbackI16Stereo10ms);

// The parts on their own, to see where the time goes.
void BM_DownmixF32Stereo10ms(benchmark::State& state) {
  const auto block = speech_like_block<float>(kFrames * 2);
  for (auto _ : state) benchmark::DoNotOptimize(downmix_f32(block, 2));
}
BENCHMARK(BM_DownmixF32Stereo10ms);

void BM_UpdateLevels10ms(benchmark::State& state) {
  Levels levels;
  const auto block = speech_like_block<float>(kFrames);
  for (auto _ : state) {
    update_levels(block, levels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateLevels10ms);

}  // namespace

BENCHMARK_MAIN();
