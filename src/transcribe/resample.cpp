#include "transcribe/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

#include "transcribe/filter_sums.h"

namespace velto::transcribe {

namespace {

using filter_sums::DotFn;

// double to size_t with saturation; negative and not-a-number give 0.
size_t saturate_size(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<size_t>::max())) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(v);
}

// Squared four-term Blackman-Harris window over x in [0, 1].
double blackman_harris2(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  constexpr double tau = 2 * std::numbers::pi;
  double w = a0 - a1 * std::cos(tau * x) + a2 * std::cos(2 * tau * x) - a3 * std::cos(3 * tau * x);
  return w * w;
}

double sinc(double x) {
  if (x == 0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The filter of one rate pair and settings. It depends on nothing else, so it is built once
// and shared, read-only, by every resampler at those rates.
struct SincFilter {
  size_t taps = 0;
  size_t oversampling = 0;
  // Input samples per output sample, as the reduced fraction step_num / step_den, so that the
  // position of every output sample is exact however long the recording is.
  uint64_t step_num = 1;
  uint64_t step_den = 1;
  // Kernel of each table point p = 0 .. oversampling (fractional offsets p / oversampling):
  // `taps` coefficients each, and beside it the difference to the next point for the
  // linear interpolation. Dropped when the phase kernels below replace them.
  std::vector<float> kernels;
  std::vector<float> deltas;
  // With a whole-numbered rate ratio the outputs cycle through only step_den fractional
  // offsets; their interpolated kernels are made once instead of at every output sample.
  std::vector<float> phase_kernels;

  static constexpr uint64_t kMaxPhaseKernels = 1024;

  void build_table(double cutoff) {
    const double half = static_cast<double>(taps) / 2;
    const size_t points = oversampling + 1;
    std::vector<double> k(taps);
    kernels.assign(points * taps, 0.0f);
    for (size_t p = 0; p < points; ++p) {
      const double frac = static_cast<double>(p) / static_cast<double>(oversampling);
      double sum = 0;
      for (size_t m = 0; m < taps; ++m) {
        // Distance of tap m from the output position, in input samples.
        const double d = frac + half - 1 - static_cast<double>(m);
        k[m] = cutoff * sinc(cutoff * d) * blackman_harris2((d + half) / static_cast<double>(taps));
        sum += k[m];
      }
      // Unit gain at DC for every fractional position.
      for (size_t m = 0; m < taps; ++m) kernels[p * taps + m] = static_cast<float>(k[m] / sum);
    }
    deltas.assign(oversampling * taps, 0.0f);
    for (size_t p = 0; p < oversampling; ++p)
      for (size_t m = 0; m < taps; ++m) deltas[p * taps + m] = kernels[(p + 1) * taps + m] - kernels[p * taps + m];
  }

  // Table point and interpolation weight of a fractional offset in [0, 1).
  std::pair<size_t, float> table_point(double frac) const {
    const double pos = frac * static_cast<double>(oversampling);
    size_t p = static_cast<size_t>(pos);
    if (p >= oversampling) p = oversampling - 1;
    return {p, static_cast<float>(pos - static_cast<double>(p))};
  }

  void build_phase_kernels() {
    if (step_den > kMaxPhaseKernels) return;
    phase_kernels.resize(step_den * taps);
    for (uint64_t r = 0; r < step_den; ++r) {
      auto [p, a] = table_point(static_cast<double>(r) / static_cast<double>(step_den));
      for (size_t m = 0; m < taps; ++m) {
        const float scaled = a * deltas[p * taps + m];
        phase_kernels[r * taps + m] = kernels[p * taps + m] + scaled;
      }
    }
    kernels = {};
    deltas = {};
  }

  // The phase kernel of fractional offset rest / step_den, if there are phase kernels.
  const float* phase_kernel(uint64_t rest) const { return &phase_kernels[rest * taps]; }

  // One output sample from the taps starting at x, at fractional offset rest / step_den.
  float output_at(const float* x, uint64_t rest, DotFn dot) const {
    if (!phase_kernels.empty()) return dot(phase_kernel(rest), nullptr, 0.0f, x, taps);
    auto [p, a] = table_point(static_cast<double>(rest) / static_cast<double>(step_den));
    return dot(&kernels[p * taps], &deltas[p * taps], a, x, taps);
  }
};

struct FilterKey {
  uint64_t step_num, step_den;
  size_t taps, oversampling;
  double cutoff;
  bool operator==(const FilterKey&) const = default;
};

// The filters made so far, newest last. A recording's rate is its microphone's, so a few
// entries hold every rate a machine uses; beyond that the oldest goes (its users keep it).
std::shared_ptr<const SincFilter> shared_filter(const FilterKey& key, double relative_cutoff) {
  static constexpr size_t kKept = 8;
  static std::mutex mutex;
  static std::vector<std::pair<FilterKey, std::shared_ptr<const SincFilter>>> kept;
  std::lock_guard lock(mutex);
  for (const auto& [k, f] : kept)
    if (k == key) return f;
  auto f = std::make_shared<SincFilter>();
  f->taps = key.taps;
  f->oversampling = key.oversampling;
  f->step_num = key.step_num;
  f->step_den = key.step_den;
  f->build_table(relative_cutoff);
  f->build_phase_kernels();
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.emplace_back(key, f);
  return f;
}

}  // namespace

struct SincResampler::Impl {
  std::shared_ptr<const SincFilter> filter;
  bool fused = false;
  bool wide = false;  // sixteen-lane registers as well
  DotFn dot = nullptr;
  size_t taps = 0;
  size_t chunk = 0;
  // taps - 1 samples of history, then the current chunks.
  std::vector<float> line;
  uint64_t consumed = 0;  // input samples taken in so far
  // Position of the next output sample: whole + rest / step_den input samples.
  uint64_t whole = 0;
  uint64_t rest = 0;
  uint64_t step_whole = 0;  // step_num / step_den, split
  uint64_t step_rest = 0;

  void advance() {
    whole += step_whole;
    rest += step_rest;
    if (rest >= filter->step_den) {
      rest -= filter->step_den;
      ++whole;
    }
  }

#if defined(__x86_64__)
  // Where each output of a chunk takes its taps; kept to spare the allocation.
  std::vector<const float*> starts;

  // The chunk's outputs grouped by phase kernel: outputs q and q + step_den lie a whole number
  // of input samples apart and so share their kernel, which is then loaded once for several.
  void run_by_phase(uint64_t end, std::vector<float>& out) {
    const size_t period = static_cast<size_t>(filter->step_den);
    // Fractional offsets of the first `period` outputs; the later ones repeat them.
    uint64_t first_rests[SincFilter::kMaxPhaseKernels];
    starts.clear();
    while (whole < end) {
      if (starts.size() < period) first_rests[starts.size()] = rest;
      starts.push_back(line.data() + (whole - consumed));
      advance();
    }
    const size_t count = starts.size();
    const size_t base = out.size();
    out.resize(base + count);
    float* y = out.data() + base;
    auto outputs = wide ? filter_sums::phase_outputs_wide : filter_sums::phase_outputs_fused;
    const size_t phases = std::min(period, count);
    for (size_t q0 = 0; q0 < phases; ++q0) {
      const size_t n = (count - q0 + period - 1) / period;  // outputs of this kernel
      if (wide && (n == 2 || n == 3)) {
        // The next kernels with as many outputs (a chunk's first kernels have one more than its last).
        size_t same = 1;
        while (q0 + same < phases && same < 4 && (count - q0 - same + period - 1) / period == n) ++same;
        const float* k[4];
        for (size_t g = 0; g < same; ++g) k[g] = filter->phase_kernel(first_rests[q0 + g]);
        q0 += filter_sums::phase_groups_wide(k, same, n, starts.data() + q0, y + q0, period, taps) - 1;
        continue;
      }
      outputs(filter->phase_kernel(first_rests[q0]), starts.data() + q0, y + q0, period, n, taps);
    }
  }
#endif

  // Takes in one or more whole chunks.
  void run(std::span<const float> input, std::vector<float>& out) {
    const size_t history = taps - 1;
    std::memcpy(line.data() + history, input.data(), input.size() * sizeof(float));
    const uint64_t end = consumed + input.size();
    // Output k stands at input position k * step - taps / 2 and needs the input up to
    // floor(k * step) = whole (rest / step_den being the fraction), so each chunk yields every
    // output whose `whole` it covers. The position advances by exact integer steps.
#if defined(__x86_64__)
    if (fused && !filter->phase_kernels.empty()) {
      run_by_phase(end, out);
    }
#endif
    while (whole < end) {
      out.push_back(filter->output_at(line.data() + (whole - consumed), rest, dot));
      advance();
    }
    std::memmove(line.data(), line.data() + input.size(), history * sizeof(float));
    consumed = end;
  }
};

SincResampler::SincResampler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SincResampler::~SincResampler() = default;

Result<std::unique_ptr<SincResampler>> SincResampler::create(uint32_t in_rate, uint32_t out_rate, SincSettings s) {
  if (in_rate == 0 || out_rate == 0) return err("sample rate of 0");
  if (s.sinc_len < 32 || s.sinc_len % 32 != 0) return err("sinc length must be a multiple of 32");
  if (s.oversampling == 0 || s.chunk == 0) return err("oversampling and chunk size must not be 0");
  if (!(s.cutoff > 0 && s.cutoff <= 1)) return err("cutoff must lie in (0, 1]");

  const uint64_t g = std::gcd<uint64_t, uint64_t>(in_rate, out_rate);
  const FilterKey key{in_rate / g, out_rate / g, s.sinc_len, s.oversampling, s.cutoff};
  // The filter cuts below the Nyquist frequency of the lower rate, relative to the input's.
  const double ratio = static_cast<double>(out_rate) / static_cast<double>(in_rate);
  auto impl = std::make_unique<Impl>();
  impl->filter = shared_filter(key, s.cutoff * std::min(1.0, ratio));
  impl->fused = filter_sums::has_fused_multiply_add();
  impl->dot = filter_sums::machine_dot();
#if defined(__x86_64__)
  impl->wide = impl->fused && filter_sums::has_wide_vectors();
#endif
  impl->taps = s.sinc_len;
  impl->chunk = s.chunk;
  impl->step_whole = key.step_num / key.step_den;
  impl->step_rest = key.step_num % key.step_den;
  impl->line.assign(s.sinc_len - 1 + s.chunk * kMaxChunks, 0.0f);
  return std::unique_ptr<SincResampler>(new SincResampler(std::move(impl)));
}

Result<void> SincResampler::process(std::span<const float> chunk, std::vector<float>& out) {
  if (chunk.size() != impl_->chunk)
    return err("expected " + std::to_string(impl_->chunk) + " input samples, got " + std::to_string(chunk.size()));
  impl_->run(chunk, out);
  return ok();
}

Result<void> SincResampler::process_chunks(std::span<const float> chunks, std::vector<float>& out) {
  const size_t c = impl_->chunk;
  if (chunks.empty() || chunks.size() % c != 0 || chunks.size() / c > kMaxChunks)
    return err("expected up to " + std::to_string(kMaxChunks) + " whole chunks of " + std::to_string(c) +
               " input samples, got " + std::to_string(chunks.size()));
  impl_->run(chunks, out);
  return ok();
}

Result<void> SincResampler::flush(std::vector<float>& out) {
  std::vector<float> silence(impl_->chunk, 0.0f);
  impl_->run(silence, out);
  return ok();
}

std::vector<float> decimate_to_16k(std::span<const float> samples, uint32_t rate) {
  const size_t n = samples.size();
  if (rate == 0) return {};
  const double h = static_cast<double>(rate) / kRecognitionRate;
  const size_t m = saturate_size(static_cast<double>(n) / h);
  std::vector<float> out;
  if (n == 0 || m == 0) return out;
  out.reserve(m);
  for (size_t j = 0; j < m; ++j) {
    // Rounding could put start on n for a last group; keep every group inside the input.
    size_t start = std::min(saturate_size(static_cast<double>(j) * h), n - 1);
    size_t end = saturate_size(static_cast<double>(j + 1) * h);
    end = std::clamp(end, start + 1, n);
    float sum = 0.0f;
    for (size_t i = start; i < end; ++i) sum += samples[i];
    out.push_back(sum / static_cast<float>(end - start));
  }
  return out;
}

ResampleTo16k::ResampleTo16k(uint32_t rate) : rate_(rate) {
  // Samples of unknown speed cannot be converted, and 16 kHz needs no conversion.
  if (rate == 0 || rate == kRecognitionRate) return;
  if (auto made = SincResampler::create(rate, kRecognitionRate)) sinc_ = std::move(*made);
}

ResampleTo16k::~ResampleTo16k() = default;

void ResampleTo16k::advance(std::span<const float> recording) {
  if (!sinc_ || failed_) return;
  constexpr size_t chunk_len = SincSettings{}.chunk;
  // Whole chunks are read where they lie, several per pass (the output is that of one pass per
  // chunk).
  const size_t whole = recording.size() / chunk_len * chunk_len;
  if (whole <= done_) return;
  if (out_.empty()) {
    const size_t expected = saturate_size(static_cast<double>(kRecognitionRate) / rate_ *
                                          static_cast<double>(recording.size()) * 1.01);
    out_.reserve(std::min(expected, std::numeric_limits<size_t>::max() - 64) + 64);
  }
  while (done_ < whole) {
    const size_t len = std::min(whole - done_, chunk_len * SincResampler::kMaxChunks);
    if (!sinc_->process_chunks(recording.subspan(done_, len), out_)) {
      failed_ = true;
      return;
    }
    done_ += len;
  }
}

std::vector<float> ResampleTo16k::finish(std::span<const float> recording) {
  const size_t n = recording.size();
  if (n == 0 || rate_ == kRecognitionRate) return {recording.begin(), recording.end()};
  if (rate_ == 0) return {};
  if (!sinc_) return decimate_to_16k(recording, rate_);
  advance(recording);
  if (failed_) return decimate_to_16k(recording, rate_);
  // Only a shorter last chunk is copied, to pad it with zeros.
  constexpr size_t chunk_len = SincSettings{}.chunk;
  if (done_ < n) {
    std::vector<float> last(chunk_len, 0.0f);
    std::copy(recording.begin() + static_cast<std::ptrdiff_t>(done_), recording.end(), last.begin());
    if (!sinc_->process(last, out_)) return decimate_to_16k(recording, rate_);
  }
  if (!sinc_->flush(out_)) return decimate_to_16k(recording, rate_);
  return std::move(out_);
}

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate) {
  return ResampleTo16k(rate).finish(samples);
}

}  // namespace velto::transcribe
