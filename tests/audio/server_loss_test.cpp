// The sound server exits in the middle of a capture: one stream-error line, the level loop runs
// on until the stop, what was recorded stays, and later questions simply find no device.
#include <gtest/gtest.h>

#include <cstdlib>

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
  auto run = capture_for(
      platform::audio::default_audio_host(), "default", 1200ms,
      [] { ASSERT_EQ(std::system("pactl exit"), 0); }, 500ms);
  ASSERT_TRUE(run.result) << run.result.error();
  const auto lines = audio_lines(run.diagnostics);
  ASSERT_EQ(lines.size(), 1u) << run.diagnostics;
  EXPECT_EQ(lines[0].rfind("[audio] stream error: ", 0), 0u) << lines[0];
  EXPECT_GT(run.samples.size(), 48000u * 2 / 10);
  EXPECT_GE(level_payloads(run.events).size(), 28u);

  EXPECT_TRUE(list_input_device_names().empty());
  auto probe = probe_microphone();
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "no default input device");
}
