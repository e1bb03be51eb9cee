// Least-squares fit of a sine of known frequency, for tests that check what a sound path did to
// a tone: its amplitude, the fitted tone itself, and the RMS of what is left over (noise,
// distortion, aliases).
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace velto::test {

struct ToneFit {
  double amplitude = 0;
  std::vector<double> fitted;  // the fitted tone over y[from, to)
  double residual_rms = 0;
};

inline ToneFit fit_tone(const std::vector<float>& y, double freq, double rate, size_t from, size_t to) {
  const double w = 2 * std::numbers::pi * freq / rate;
  double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0;
  for (size_t i = from; i < to; ++i) {
    const double c = std::cos(w * i), s = std::sin(w * i);
    cc += c * c, cs += c * s, ss += s * s, yc += y[i] * c, ys += y[i] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  ToneFit f;
  f.amplitude = std::hypot(a, b);
  double r2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double t = a * std::cos(w * i) + b * std::sin(w * i);
    f.fitted.push_back(t);
    r2 += (y[i] - t) * (y[i] - t);
  }
  f.residual_rms = to > from ? std::sqrt(r2 / static_cast<double>(to - from)) : 0;
  return f;
}

}  // namespace velto::test
