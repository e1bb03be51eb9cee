// The filter's sums of products for the resampler: one output sample is the sum of a kernel's
// coefficients times the input samples under it.
//
// Every sum over `taps` (a multiple of 32) products runs in four chains of eight lanes, tap i
// going to chain (i / 8) % 4 and lane i % 8; the chains are then added as (0 + 1) + (2 + 3) and
// the lanes as ((0 + 4) + (1 + 5)) + ((2 + 6) + (3 + 7)). Each output's rounding depends on this
// order and on whether the machine fuses multiply and add, never on how many outputs are made
// together or in which register width. All functions are pure and may run on any thread.
#pragma once

#include <cstddef>

namespace velto::transcribe::filter_sums {

// One output: the sum of (k[i] + a * dk[i]) * x[i], or of k[i] * x[i] without dk.
using DotFn = float (*)(const float* k, const float* dk, float a, const float* x, size_t taps);

// The machine's own way: fused multiply-add where the processor has it (AVX2 with FMA).
bool has_fused_multiply_add();
DotFn machine_dot();

#if defined(__x86_64__)
// Sixteen-lane registers (AVX-512), used only together with fused multiply-add.
bool has_wide_vectors();

// The `count` outputs of kernel k, output j from the taps at x[j * stride] into y[j * stride],
// with fused multiply-add; eight-lane or sixteen-lane registers.
void phase_outputs_fused(const float* k, const float* const* x, float* y, size_t stride, size_t count, size_t taps);
void phase_outputs_wide(const float* k, const float* const* x, float* y, size_t stride, size_t count, size_t taps);

// Several kernels k[0 .. kernels-1] with m (2 or 3) outputs each: output j of kernel g from the
// taps at x[j * stride + g] into y[j * stride + g]. Returns how many kernels it took (at least 1).
size_t phase_groups_wide(const float* const* k, size_t kernels, size_t m, const float* const* x, float* y,
                         size_t stride, size_t taps);
#endif

}  // namespace velto::transcribe::filter_sums
