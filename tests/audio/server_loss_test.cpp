// The sound server exits in the middle of a capture: one stream-error line, the capture runs on
// until the stop, what was recorded stays, and later questions simply find no device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "audio/capture.h"
#include "audio/input_devices.h"
#include "audio/microphone_probe.h"
#include "audio_test_support.h"

using namespace velto;
using namespace velto::audio;
using namespace velto::audio::testing;
using namespace std::chrono_literals;

TEST(ServerLoss, CaptureSurvivesTheServerGoingAway) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/support/with-pulse.sh";
  // The server goes once the recording holds enough, and the capture runs on: it is still
  // running ten ticks after its error line.
  std::optional<std::chrono::steady_clock::duration> error_at;
  auto run = capture_until(
      platform::audio::default_audio_host(), "default",
      [&](const CaptureProgress& p) {
        if (!error_at && p.diagnostics.find("[audio] stream error: ") != std::string::npos) error_at = p.elapsed;
        return error_at && p.elapsed >= *error_at + 330ms;
      },
      [] { ASSERT_EQ(std::system("pactl exit"), 0); },
      [](const CaptureProgress& p) { return p.samples > samples_in(0.3, 48000) && p.level_payloads >= 10; });
  ASSERT_TRUE(run.reached) << run.diagnostics;
  ASSERT_TRUE(run.result) << run.result.error();
  const auto lines = audio_lines(run.diagnostics);
  ASSERT_EQ(lines.size(), 1u) << run.diagnostics;
  EXPECT_EQ(lines[0].rfind("[audio] stream error: ", 0), 0u) << lines[0];
  EXPECT_GT(run.samples.size(), 48000u * 2 / 10);
  EXPECT_GE(level_payloads(run.events).size(), 10u);

  EXPECT_TRUE(list_input_device_names().empty());
  auto probe = probe_microphone();
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "no default input device");
}
