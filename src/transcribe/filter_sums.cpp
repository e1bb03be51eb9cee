#include "transcribe/filter_sums.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velto::transcribe::filter_sums {

// Eight lanes; the compiler maps them onto whatever vector registers the target has.
typedef float v8f __attribute__((vector_size(32)));

// Without fused multiply-add: every product is rounded before it is added.
static float dot_separate(const float* k, const float* dk, float a, const float* x, size_t taps) {
  v8f acc[4] = {};
  for (size_t i = 0; i < taps; i += 32) {
    for (size_t j = 0; j < 4; ++j) {
      v8f kv, xv;
      std::memcpy(&kv, k + i + 8 * j, sizeof kv);
      std::memcpy(&xv, x + i + 8 * j, sizeof xv);
      if (dk) {
        v8f dv;
        std::memcpy(&dv, dk + i + 8 * j, sizeof dv);
        const v8f scaled = a * dv;
        kv = kv + scaled;
      }
      const v8f product = kv * xv;
      acc[j] = acc[j] + product;
    }
  }
  const v8f v = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

#if defined(__x86_64__)
#define VELTO_FUSED __attribute__((target("avx2,fma")))

static VELTO_FUSED inline float lanes_sum(__m256 acc0, __m256 acc1, __m256 acc2, __m256 acc3) {
  const __m256 v = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));  // 0+4, 1+5, 2+6, 3+7
  const __m128 t = _mm_add_ps(s, _mm_movehdup_ps(s));  // (0+4)+(1+5), ., (2+6)+(3+7), .
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_movehl_ps(t, t)));
}

// With fused multiply-add: each coefficient (interpolated with one fused step when dk is given)
// times its sample is added to its chain in one rounding.
static VELTO_FUSED float dot_fused(const float* k, const float* dk, float a, const float* x, size_t taps) {
  __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  const __m256 av = _mm256_set1_ps(a);
  for (size_t i = 0; i < taps; i += 32) {
    for (size_t j = 0; j < 4; ++j) {
      __m256 kv = _mm256_loadu_ps(k + i + 8 * j);
      if (dk) kv = _mm256_fmadd_ps(av, _mm256_loadu_ps(dk + i + 8 * j), kv);
      acc[j] = _mm256_fmadd_ps(kv, _mm256_loadu_ps(x + i + 8 * j), acc[j]);
    }
  }
  return lanes_sum(acc[0], acc[1], acc[2], acc[3]);
}

// B outputs at once, all with kernel k, output b from the samples at x[b]: the chains of
// different outputs do not wait on each other, and each coefficient is loaded once for all B.
template <size_t B>
static VELTO_FUSED void dots_fused(const float* k, const float* const* x, float* out, size_t taps) {
  __m256 acc[B][4];
  for (size_t b = 0; b < B; ++b)
    for (size_t j = 0; j < 4; ++j) acc[b][j] = _mm256_setzero_ps();
  for (size_t i = 0; i < taps; i += 32) {
    for (size_t j = 0; j < 4; ++j) {
      const __m256 kv = _mm256_loadu_ps(k + i + 8 * j);
      for (size_t b = 0; b < B; ++b) acc[b][j] = _mm256_fmadd_ps(kv, _mm256_loadu_ps(x[b] + i + 8 * j), acc[b][j]);
    }
  }
  for (size_t b = 0; b < B; ++b) out[b] = lanes_sum(acc[b][0], acc[b][1], acc[b][2], acc[b][3]);
}

// The outputs of one phase kernel: output j from the taps at x[j * stride], into y[j * stride].
// Batches of three.
VELTO_FUSED void phase_outputs_fused(const float* k, const float* const* x, float* y, size_t stride, size_t count,
                                     size_t taps) {
  for (size_t q = 0; q < count; q += 3) {
    const size_t n = std::min<size_t>(3, count - q);
    const float* xs[3];
    float ys[3];
    for (size_t b = 0; b < n; ++b) xs[b] = x[(q + b) * stride];
    switch (n) {
      case 3: dots_fused<3>(k, xs, ys, taps); break;
      case 2: dots_fused<2>(k, xs, ys, taps); break;
      default: ys[0] = dot_fused(k, nullptr, 0.0f, xs[0], taps); break;
    }
    for (size_t b = 0; b < n; ++b) y[(q + b) * stride] = ys[b];
  }
}

// The same sums in sixteen-lane registers: one register holds chains 0 and 1, another 2 and 3,
// so every lane sees exactly the operations it sees above, with half the instructions.
#define VELTO_WIDE __attribute__((target("avx512f,avx2,fma")))

static VELTO_WIDE inline float lanes_sum_wide(__m512 lo, __m512 hi) {
  __m256 l[2], h[2];
  std::memcpy(l, &lo, sizeof lo);
  std::memcpy(h, &hi, sizeof hi);
  return lanes_sum(l[0], l[1], h[0], h[1]);
}

template <size_t B>
static VELTO_WIDE void dots_wide(const float* k, const float* const* x, float* out, size_t taps) {
  __m512 lo[B], hi[B];
  for (size_t b = 0; b < B; ++b) lo[b] = hi[b] = _mm512_setzero_ps();
  for (size_t i = 0; i < taps; i += 32) {
    const __m512 k0 = _mm512_loadu_ps(k + i), k1 = _mm512_loadu_ps(k + i + 16);
    for (size_t b = 0; b < B; ++b) {
      lo[b] = _mm512_fmadd_ps(k0, _mm512_loadu_ps(x[b] + i), lo[b]);
      hi[b] = _mm512_fmadd_ps(k1, _mm512_loadu_ps(x[b] + i + 16), hi[b]);
    }
  }
  for (size_t b = 0; b < B; ++b) out[b] = lanes_sum_wide(lo[b], hi[b]);
}

// G phase kernels with M outputs each, side by side: 2 * G * M chains where one kernel's few
// outputs would leave the multiply-add units waiting. Output m of kernel g takes its taps from
// x[g * M + m] and goes to y[g * M + m].
template <size_t G, size_t M>
static VELTO_WIDE void dots_wide_group(const float* const* k, const float* const* x, float* y, size_t taps) {
  __m512 lo[G][M], hi[G][M];
  for (size_t g = 0; g < G; ++g)
    for (size_t m = 0; m < M; ++m) lo[g][m] = hi[g][m] = _mm512_setzero_ps();
  for (size_t i = 0; i < taps; i += 32) {
    for (size_t g = 0; g < G; ++g) {
      const __m512 k0 = _mm512_loadu_ps(k[g] + i), k1 = _mm512_loadu_ps(k[g] + i + 16);
      for (size_t m = 0; m < M; ++m) {
        lo[g][m] = _mm512_fmadd_ps(k0, _mm512_loadu_ps(x[g * M + m] + i), lo[g][m]);
        hi[g][m] = _mm512_fmadd_ps(k1, _mm512_loadu_ps(x[g * M + m] + i + 16), hi[g][m]);
      }
    }
  }
  for (size_t g = 0; g < G; ++g)
    for (size_t m = 0; m < M; ++m) y[g * M + m] = lanes_sum_wide(lo[g][m], hi[g][m]);
}

// Phase kernels q0 .. q0 + G - 1 with their M outputs each (see run_by_phase for x, y and stride).
template <size_t G, size_t M>
static VELTO_WIDE void phase_group_wide(const float* const* k, const float* const* x, float* y, size_t stride,
                                        size_t taps) {
  const float* xs[G * M];
  float ys[G * M];
  for (size_t g = 0; g < G; ++g)
    for (size_t m = 0; m < M; ++m) xs[g * M + m] = x[m * stride + g];
  dots_wide_group<G, M>(k, xs, ys, taps);
  for (size_t g = 0; g < G; ++g)
    for (size_t m = 0; m < M; ++m) y[m * stride + g] = ys[g * M + m];
}

// Up to four kernels of two outputs, or three of three, at once; returns how many kernels it took.
VELTO_WIDE size_t phase_groups_wide(const float* const* k, size_t kernels, size_t m, const float* const* x, float* y,
                                    size_t stride, size_t taps) {
  if (m == 2) {
    switch (std::min<size_t>(kernels, 4)) {
      case 4: phase_group_wide<4, 2>(k, x, y, stride, taps); return 4;
      case 3: phase_group_wide<3, 2>(k, x, y, stride, taps); return 3;
      case 2: phase_group_wide<2, 2>(k, x, y, stride, taps); return 2;
      default: phase_group_wide<1, 2>(k, x, y, stride, taps); return 1;
    }
  }
  switch (std::min<size_t>(kernels, 3)) {
    case 3: phase_group_wide<3, 3>(k, x, y, stride, taps); return 3;
    case 2: phase_group_wide<2, 3>(k, x, y, stride, taps); return 2;
    default: phase_group_wide<1, 3>(k, x, y, stride, taps); return 1;
  }
}

// As phase_outputs_fused, in batches of up to six.
VELTO_WIDE void phase_outputs_wide(const float* k, const float* const* x, float* y, size_t stride, size_t count,
                                   size_t taps) {
  for (size_t q = 0; q < count; q += 6) {
    const size_t n = std::min<size_t>(6, count - q);
    const float* xs[6];
    float ys[6];
    for (size_t b = 0; b < n; ++b) xs[b] = x[(q + b) * stride];
    switch (n) {
      case 6: dots_wide<6>(k, xs, ys, taps); break;
      case 5: dots_wide<5>(k, xs, ys, taps); break;
      case 4: dots_wide<4>(k, xs, ys, taps); break;
      case 3: dots_wide<3>(k, xs, ys, taps); break;
      case 2: dots_wide<2>(k, xs, ys, taps); break;
      default: dots_wide<1>(k, xs, ys, taps); break;
    }
    for (size_t b = 0; b < n; ++b) y[(q + b) * stride] = ys[b];
  }
}

bool has_wide_vectors() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

bool has_fused_multiply_add() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#else
bool has_fused_multiply_add() { return false; }
#endif

DotFn machine_dot() {
#if defined(__x86_64__)
  if (has_fused_multiply_add()) return dot_fused;
#endif
  return dot_separate;
}

}  // namespace velto::transcribe::filter_sums
