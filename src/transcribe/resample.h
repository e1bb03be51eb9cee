// Resampling of a finished recording to the 16 kHz mono input that both recognizers take.
//
//   std::vector<float> pcm16k = resample_to_16k(samples, 48000);
//
// A windowed-sinc resampler fed in fixed chunks does the work; if it cannot be set up or fails,
// a plain averaging decimation takes over. Nothing here fails or logs. The filter of each rate
// is made on its first use and kept for the later calls (the output does not depend on it);
// every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"

namespace velto::transcribe {

inline constexpr uint32_t kRecognitionRate = 16000;

// Converts mono samples at `rate` to 16000 per second. The output keeps the resampler's delay
// (half the sinc length, in input samples, of near-silence) at its start and the samples made
// from the padding and the flush at its end: it is somewhat longer than n * 16000 / rate.
// An empty input, or a rate of exactly 16000, comes back as a copy; a rate of 0 (no audio at
// a known speed) gives an empty output.
std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t rate);

// The fallback: output sample j is the mean of the input samples floor(j*h) .. floor((j+1)*h)-1
// (at least one), h = rate / 16000; floor(n / h) samples.
std::vector<float> decimate_to_16k(std::span<const float> samples, uint32_t rate);

// Fixed settings of the sinc resampler. The ratio is out_rate / in_rate and never changes while
// a resampler lives, so there is no range for later ratio changes to set.
struct SincSettings {
  size_t sinc_len = 256;      // taps
  double cutoff = 0.95;       // of the Nyquist frequency of the lower rate
  size_t oversampling = 256;  // table points per tap interval, linearly interpolated
  size_t chunk = 1024;        // input samples per call
};

// A one-channel windowed-sinc resampler (squared Blackman-Harris window) that takes input in
// chunks of exactly `chunk` samples and keeps its delay line between calls.
class SincResampler {
 public:
  // Fails for rates of 0 or settings it cannot work with.
  static Result<std::unique_ptr<SincResampler>> create(uint32_t in_rate, uint32_t out_rate, SincSettings settings = {});
  ~SincResampler();
  SincResampler(const SincResampler&) = delete;
  SincResampler& operator=(const SincResampler&) = delete;

  // Appends the output for one chunk to out. Fails, appending nothing, when the chunk does not
  // hold exactly `chunk` samples.
  Result<void> process(std::span<const float> chunk, std::vector<float>& out);
  // Several whole chunks at once (up to kMaxChunks of them): the same output as one process()
  // per chunk, made in one longer pass. Fails, appending nothing, for any other length.
  static constexpr size_t kMaxChunks = 16;
  Result<void> process_chunks(std::span<const float> chunks, std::vector<float>& out);
  // Processes one chunk of silence, pushing out what the delay line still holds.
  Result<void> flush(std::vector<float>& out);

 private:
  struct Impl;
  explicit SincResampler(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The same conversion for a recording that is still growing: whole chunks are resampled as
// they arrive, the rest when the recording is complete. Each call is given the recording so
// far, which must begin with every sample given before.
//
//   ResampleTo16k r(48000);
//   r.advance(first_part);               // some of the work, ahead of time
//   std::vector<float> out = r.finish(whole_recording);  // == resample_to_16k(whole_recording, 48000)
class ResampleTo16k {
 public:
  explicit ResampleTo16k(uint32_t rate);
  ~ResampleTo16k();
  ResampleTo16k(ResampleTo16k&&) noexcept = default;
  ResampleTo16k& operator=(ResampleTo16k&&) noexcept = default;

  uint32_t rate() const { return rate_; }
  void advance(std::span<const float> recording);
  // The output for the whole recording; call once.
  std::vector<float> finish(std::span<const float> recording);

 private:
  uint32_t rate_;
  std::unique_ptr<SincResampler> sinc_;  // none: the conversion is not a sinc one
  bool failed_ = false;                  // the decimation takes over at the end
  size_t done_ = 0;                      // input samples consumed
  std::vector<float> out_;
};

}  // namespace velto::transcribe
