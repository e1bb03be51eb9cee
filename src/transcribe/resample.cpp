#include "transcribe/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

namespace velto::transcribe {

namespace {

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

// Eight lanes; the compiler maps them onto whatever vector registers the target has.
typedef float v8f __attribute__((vector_size(32)));

// The dot products are built twice, for AVX2 machines and for any x86-64, and picked at load time.
#if defined(__x86_64__) && !defined(__clang__)
#define VELTO_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELTO_SIMD_CLONES
#endif

// sum of (k[i] + a * dk[i]) * x[i] over taps (a multiple of 32) coefficients; with dk null, of k[i] * x[i].
VELTO_SIMD_CLONES
float kernel_dot(const float* k, const float* dk, float a, const float* x, size_t taps) {
  // Four independent sums keep the adds from waiting on each other.
  v8f acc[4] = {};
  for (size_t i = 0; i < taps; i += 32) {
    for (size_t j = 0; j < 4; ++j) {
      v8f kv, xv;
      std::memcpy(&kv, k + i + 8 * j, sizeof kv);
      std::memcpy(&xv, x + i + 8 * j, sizeof xv);
      if (dk) {
        v8f dv;
        std::memcpy(&dv, dk + i + 8 * j, sizeof dv);
        kv = kv + a * dv;
      }
      acc[j] += kv * xv;
    }
  }
  const v8f v = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

}  // namespace

struct SincResampler::Impl {
  size_t taps = 0;
  size_t oversampling = 0;
  size_t chunk = 0;
  // Input samples per output sample, as the reduced fraction step_num / step_den, so that the
  // position of every output sample is exact however long the recording is.
  uint64_t step_num = 1;
  uint64_t step_den = 1;
  // Kernel of each table point p = 0 .. oversampling (fractional offsets p / oversampling):
  // `taps` coefficients each, and beside it the difference to the next point for the
  // linear interpolation.
  std::vector<float> kernels;
  std::vector<float> deltas;
  // taps - 1 samples of history, then the current chunk.
  std::vector<float> line;
  uint64_t consumed = 0;  // input samples taken in so far
  // Position of the next output sample: whole + rest / step_den input samples.
  uint64_t whole = 0;
  uint64_t rest = 0;
  uint64_t step_whole = 0;  // step_num / step_den, split
  uint64_t step_rest = 0;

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
      for (size_t m = 0; m < taps; ++m)
        deltas[p * taps + m] = kernels[(p + 1) * taps + m] - kernels[p * taps + m];
  }

  // Table point and interpolation weight of a fractional offset in [0, 1).
  std::pair<size_t, float> table_point(double frac) const {
    const double pos = frac * static_cast<double>(oversampling);
    size_t p = static_cast<size_t>(pos);
    if (p >= oversampling) p = oversampling - 1;
    return {p, static_cast<float>(pos - static_cast<double>(p))};
  }

  // With a whole-numbered rate ratio the outputs cycle through only step_den fractional
  // offsets; their interpolated kernels are made once instead of at every output sample.
  static constexpr uint64_t kMaxPhaseKernels = 1024;
  std::vector<float> phase_kernels;

  void build_phase_kernels() {
    if (step_den > kMaxPhaseKernels) return;
    phase_kernels.resize(step_den * taps);
    for (uint64_t r = 0; r < step_den; ++r) {
      auto [p, a] = table_point(static_cast<double>(r) / static_cast<double>(step_den));
      for (size_t m = 0; m < taps; ++m)
        phase_kernels[r * taps + m] = kernels[p * taps + m] + a * deltas[p * taps + m];
    }
  }

  // One output sample from the taps starting at x, at fractional offset rest / step_den.
  float output_at(const float* x, uint64_t rest) const {
    if (!phase_kernels.empty()) return kernel_dot(&phase_kernels[rest * taps], nullptr, 0.0f, x, taps);
    auto [p, a] = table_point(static_cast<double>(rest) / static_cast<double>(step_den));
    return kernel_dot(&kernels[p * taps], &deltas[p * taps], a, x, taps);
  }

  void run(std::span<const float> input, std::vector<float>& out) {
    const size_t history = taps - 1;
    std::memcpy(line.data() + history, input.data(), chunk * sizeof(float));
    const uint64_t end = consumed + chunk;
    // Output k stands at input position k * step - taps / 2 and needs the input up to
    // floor(k * step) = whole (rest / step_den being the fraction), so each chunk yields every
    // output whose `whole` it covers. The position advances by exact integer steps.
    while (whole < end) {
      out.push_back(output_at(line.data() + (whole - consumed), rest));
      whole += step_whole;
      rest += step_rest;
      if (rest >= step_den) {
        rest -= step_den;
        ++whole;
      }
    }
    std::memmove(line.data(), line.data() + chunk, history * sizeof(float));
    consumed = end;
  }
};

SincResampler::SincResampler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SincResampler::~SincResampler() = default;

Result<std::unique_ptr<SincResampler>> SincResampler::create(uint32_t in_rate, uint32_t out_rate,
                                                             SincSettings s) {
  if (in_rate == 0 || out_rate == 0) return err("sample rate of 0");
  if (s.sinc_len < 32 || s.sinc_len % 32 != 0) return err("sinc length must be a multiple of 32");
  if (s.oversampling == 0 || s.chunk == 0) return err("oversampling and chunk size must not be 0");
  if (!(s.cutoff > 0 && s.cutoff <= 1)) return err("cutoff must lie in (0, 1]");

  auto impl = std::make_unique<Impl>();
  impl->taps = s.sinc_len;
  impl->oversampling = s.oversampling;
  impl->chunk = s.chunk;
  const uint64_t g = std::gcd<uint64_t, uint64_t>(in_rate, out_rate);
  impl->step_num = in_rate / g;
  impl->step_den = out_rate / g;
  impl->step_whole = impl->step_num / impl->step_den;
  impl->step_rest = impl->step_num % impl->step_den;
  // The filter cuts below the Nyquist frequency of the lower rate, relative to the input's.
  const double ratio = static_cast<double>(out_rate) / static_cast<double>(in_rate);
  impl->build_table(s.cutoff * std::min(1.0, ratio));
  impl->build_phase_kernels();
  impl->line.assign(s.sinc_len - 1 + s.chunk, 0.0f);
  return std::unique_ptr<SincResampler>(new SincResampler(std::move(impl)));
}

Result<void> SincResampler::process(std::span<const float> chunk, std::vector<float>& out) {
  if (chunk.size() != impl_->chunk)
    return err("expected " + std::to_string(impl_->chunk) + " input samples, got " + std::to_string(chunk.size()));
  impl_->run(chunk, out);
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

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate) {
  const size_t n = samples.size();
  if (n == 0 || rate == kRecognitionRate) return {samples.begin(), samples.end()};
  // Samples of unknown speed cannot be converted; the decimation would ask for endless output.
  if (rate == 0) return {};

  auto made = SincResampler::create(rate, kRecognitionRate);
  if (!made) return decimate_to_16k(samples, rate);
  SincResampler& resampler = **made;

  std::vector<float> out;
  const size_t expected = saturate_size(static_cast<double>(kRecognitionRate) / rate * static_cast<double>(n) * 1.01);
  out.reserve(std::min(expected, std::numeric_limits<size_t>::max() - 64) + 64);
  constexpr size_t chunk_len = SincSettings{}.chunk;
  std::vector<float> chunk(chunk_len);
  for (size_t s = 0; s < n; s += chunk_len) {
    const size_t len = std::min(chunk_len, n - s);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(s), len, chunk.begin());
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(len), chunk.end(), 0.0f);
    if (!resampler.process(chunk, out)) return decimate_to_16k(samples, rate);
  }
  if (!resampler.flush(out)) return decimate_to_16k(samples, rate);
  return out;
}

}  // namespace velto::transcribe
