// Microphones of every sample format the sound server holds, mono and with four channels: each
// is opened in its own rate and channel count, records exactly what was played into it, and
// passes the microphone probe. The launcher makes one silent source per case, the first default.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "audio/microphone_probe.h"
#include "audio_test_support.h"
#include "support/tone_fit.h"

using namespace velto;
using namespace velto::audio;
using namespace velto::audio::testing;
using platform::audio::default_audio_host;
using platform::audio::SampleFormat;
using namespace std::chrono_literals;
using test::ToneFit;

namespace {

constexpr uint32_t kRate = 48000;
// One tone per channel, so that a lost, doubled or misplaced channel shows.
constexpr double kTones[] = {440, 1000, 2500, 5000};
constexpr double kAmplitude = 0.4;
constexpr double kPlayedSeconds = 0.6;

struct FormatCase {
  const char* description;  // as the launcher names the source
  const char* pulse_format;
  uint16_t channels;
  double quantum;  // the source's sample step, as a float
};

// In the launcher's --mic order: source velto_mic<index>.
const FormatCase kCases[] = {
    {"Velto s32le mono", "s32le", 1, 0x1p-31},   {"Velto s32le quad", "s32le", 4, 0x1p-31},
    {"Velto s24le mono", "s24le", 1, 0x1p-23},   {"Velto s24le quad", "s24le", 4, 0x1p-23},
    {"Velto u8 mono", "u8", 1, 0x1p-7},          {"Velto u8 quad", "u8", 4, 0x1p-7},
    {"Velto float32le mono", "float32le", 1, 0}, {"Velto float32le quad", "float32le", 4, 0},
};

// Plays kPlayedSeconds of the channel tones into the null sink behind source `index`, as float
// samples at the source's own rate and channel count (the server turns them into its format).
// Its buffer holds all of them, so a busy machine cannot starve it into a gap. Returns once the
// player has played everything.
bool play_tones(size_t index, uint16_t channels) {
  const std::string command = "pacat --playback --raw --format=float32le --rate=" + std::to_string(kRate) +
                              " --channels=" + std::to_string(channels) + " --device=velto_mic" +
                              std::to_string(index) + "_in --latency-msec=2000 --client-name=velto-tones";
  FILE* p = popen(command.c_str(), "w");
  if (!p) return false;
  const size_t frames = static_cast<size_t>(kPlayedSeconds * kRate);
  std::vector<float> block(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      block[i * channels + c] = static_cast<float>(
          kAmplitude * std::sin(2 * std::numbers::pi * kTones[c] * static_cast<double>(i) / kRate));
  const bool written = std::fwrite(block.data(), sizeof(float), block.size(), p) == block.size();
  return pclose(p) == 0 && written;
}

ToneFit fit_tone(const std::vector<float>& y, double freq, size_t from, size_t to) {
  return test::fit_tone(y, freq, kRate, from, to);
}

Result<void> request_microphone_answer() {
  auto answer = std::make_shared<std::promise<Result<void>>>();
  auto future = answer->get_future();
  request_microphone([answer](Result<void> r) { answer->set_value(std::move(r)); });
  if (future.wait_for(60s) != std::future_status::ready) return err("no answer within 60 s");
  return future.get();
}

class PulseFormats : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/support/with-pulse.sh";
    unsetenv("TOBREL_DEBUG");
  }
};

}  // namespace

TEST_P(PulseFormats, RecordsWhatWasPlayedAndPassesTheProbe) {
  const size_t index = GetParam();
  const FormatCase& c = kCases[index];
  SCOPED_TRACE(c.description);
  const std::string source = "velto_mic" + std::to_string(index);

  // The source's own rate and channels; samples delivered as floats whatever it holds.
  auto& host = default_audio_host();
  auto config = host.default_input_config(platform::audio::InputDevice{source, std::nullopt});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->sample_rate, kRate);
  EXPECT_EQ(config->channels, c.channels);
  EXPECT_EQ(config->format, SampleFormat::F32);

  ASSERT_EQ(std::system(("pactl set-default-source " + source).c_str()), 0);
  auto probe = probe_microphone();
  EXPECT_TRUE(probe) << probe.error();
  auto requested = request_microphone_answer();
  EXPECT_TRUE(requested) << requested.error();

  // Once the capture has its first blocks the tones play; it goes on for 0.3 s after they end.
  bool played = false;
  size_t after_play = 0;
  auto run = capture_until(
      host, c.description, [&](const CaptureProgress& p) { return p.samples >= after_play + kRate * 3 / 10; },
      [&] { played = play_tones(index, c.channels); },
      [&](const CaptureProgress& p) {
        after_play = p.samples;
        return p.samples > 0;
      });
  ASSERT_TRUE(played);
  ASSERT_TRUE(run.reached) << run.samples.size() << " samples";
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(audio_lines(run.diagnostics).empty()) << run.diagnostics;
  EXPECT_EQ(run.rate, kRate);

  // Where the tones lie: the first and last loud samples, 50 ms inside at either end.
  const auto& y = run.samples;
  size_t first = y.size(), last = 0;
  for (size_t i = 0; i < y.size(); ++i)
    if (std::fabs(y[i]) > 0.02f) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, last) << "nothing was heard";
  const size_t from = first + kRate / 20, to = last - kRate / 20;
  ASSERT_GT(to, from + static_cast<size_t>(0.4 * kRate)) << "the tones were cut short";

  // Mono is the mean of the channels: each tone at its share of the amplitude, and nothing else
  // beyond the source's rounding (a gap or a shifted channel would leave a large remainder).
  std::vector<double> remainder(y.begin() + static_cast<std::ptrdiff_t>(from),
                                y.begin() + static_cast<std::ptrdiff_t>(to));
  for (uint16_t ch = 0; ch < c.channels; ++ch) {
    const ToneFit f = fit_tone(y, kTones[ch], from, to);
    EXPECT_NEAR(f.amplitude, kAmplitude / c.channels, 1e-3 + c.quantum) << kTones[ch] << " Hz";
    for (size_t i = 0; i < remainder.size(); ++i) remainder[i] -= f.fitted[i];
  }
  for (double f : {300.0, 700.0, 3300.0, 7000.0}) {  // frequencies that were not played
    EXPECT_LT(fit_tone(y, f, from, to).amplitude, 1e-3 + c.quantum) << f << " Hz";
  }
  double sum = 0;
  for (double r : remainder) sum += r * r;
  EXPECT_LT(std::sqrt(sum / static_cast<double>(remainder.size())), 2e-4 + c.quantum / 2);
}

INSTANTIATE_TEST_SUITE_P(Sources, PulseFormats, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = kCases[info.param].description + 6;  // without "Velto "
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });
