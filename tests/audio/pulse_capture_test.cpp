// Capture, probe and device list against a real PulseAudio daemon that the launcher started:
// "Velto Test Microphone" (default, float 48 kHz stereo, playing speech) and
// "Velto Second Microphone" (16-bit 16 kHz mono, silent).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "audio/capture.h"
#include "audio/input_devices.h"
#include "audio/microphone_probe.h"
#include "audio_test_support.h"

using namespace velto;
using namespace velto::audio;
using namespace velto::audio::testing;
using platform::audio::default_audio_host;
using platform::audio::SampleFormat;
using namespace std::chrono_literals;

namespace {

// Captures choose a source by these descriptions, and the layer reports them as device names.
constexpr const char* kDefaultMic = "Velto Test Microphone";
constexpr const char* kSecondMic = "Velto Second Microphone";

// This collects the command's standard output, trimming trailing newlines and spaces. It gives ""
// if the process cannot be started. pactl load-module prints the new module's number this way.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The largest absolute sample value; 0 for an empty recording.
float peak_of(const std::vector<float>& s) {
  float m = 0;
  for (float x : s) m = std::max(m, std::fabs(x));
  return m;
}

// Every payload is 22 zeros (only before audio arrived) or 22 values in 0.06..1.
void expect_levels_shape(const std::vector<std::vector<double>>& payloads) {
  // This turns true at the first measured payload. A payload of zeros after that point is an
  // error.
  bool audio_seen = false;
  for (const auto& p : payloads) {
    const bool zeros = std::all_of(p.begin(), p.end(), [](double v) { return v == 0.0; });
    if (zeros) {
      EXPECT_FALSE(audio_seen) << "zeros after audio had arrived";
      continue;
    }
    audio_seen = true;
    for (double v : p) {
      // The 1e-7 margin allows for rounding just below the 0.06 floor.
      EXPECT_GE(v, 0.06 - 1e-7);
      EXPECT_LE(v, 1.0);
    }
  }
  // At least one measured payload must have arrived.
  EXPECT_TRUE(audio_seen);
}

class PulseCapture : public ::testing::Test {
 protected:
  // Clearing TOBREL_DEBUG keeps the verbose lines out of the diagnostics, which most tests expect
  // to hold no [audio] line.
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under tests/support/with-pulse.sh";
    unsetenv("TOBREL_DEBUG");
  }
};

}  // namespace

// The list holds only the two inputs, named by description, and not the sink's monitor that other
// tests use. Each source reports its own config. An unknown id fails with the server's own text.
TEST_F(PulseCapture, LayerListsInputsOnlyWithTheirDescriptions) {
  auto& host = default_audio_host();
  auto devices = host.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(list_input_device_names(), (std::vector<std::string>{kDefaultMic, kSecondMic}));

  auto def = host.default_input_device();
  ASSERT_TRUE(def);
  EXPECT_EQ(*host.device_name(*def), kDefaultMic);

  auto first = host.default_input_config((*devices)[0]);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->sample_rate, 48000u);
  EXPECT_EQ(first->channels, 2);
  EXPECT_EQ(first->format, SampleFormat::F32);
  auto second = host.default_input_config((*devices)[1]);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->sample_rate, 16000u);
  EXPECT_EQ(second->channels, 1);
  EXPECT_EQ(second->format, SampleFormat::I16);

  // The device is given by its id alone, with no name.
  auto gone = host.default_input_config(platform::audio::InputDevice{"no_such_source", std::nullopt});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "No such entity");
}

TEST_F(PulseCapture, DefaultMicrophoneRecordsSpeechAndSendsLevels) {
  auto run = capture_until(default_audio_host(), "default", [](const CaptureProgress& p) {
    // 2 s at 48 kHz is 96000 samples. 35 payloads at no more than one per 33 ms take at least
    // about 1.1 s.
    return p.samples >= samples_in(2, 48000) && p.level_payloads >= 35;
  });
  ASSERT_TRUE(run.reached) << run.samples.size() << " samples";
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_TRUE(audio_lines(run.diagnostics).empty()) << run.diagnostics;
  EXPECT_EQ(run.rate, 48000u);
  // Mono at the source's rate: never more than the time allowed.
  EXPECT_LE(run.samples.size(), at_most_in(run.elapsed, 48000));
  EXPECT_GT(peak_of(run.samples), 0.05f) << "the speech should be audible";

  const auto payloads = level_payloads(run.events);
  EXPECT_LE(payloads.size(), at_most_in(run.elapsed, 1000.0 / 33));  // one every 33 ms at most
  expect_levels_shape(payloads);
  for (const auto& e : run.events) EXPECT_EQ(e.event, "audio:levels");
}

// A name selects the second source, which is recorded at its own 16 kHz. Being silent, it gives a
// peak of exactly 0 and every band on the 0.06 floor.
TEST_F(PulseCapture, ChoosesTheSecondSourceByItsName) {
  auto run = capture_until(default_audio_host(), kSecondMic, [](const CaptureProgress& p) {
    return p.samples >= samples_in(1, 16000) && p.measured_levels;
  });
  ASSERT_TRUE(run.reached) << run.samples.size() << " samples";
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.rate, 16000u);
  EXPECT_LE(run.samples.size(), at_most_in(run.elapsed, 16000));
  EXPECT_EQ(peak_of(run.samples), 0.0f);
  const auto payloads = level_payloads(run.events);
  ASSERT_FALSE(payloads.empty());
  EXPECT_EQ(payloads.back(), std::vector<double>(22, 0.06));  // silence sits on the floor
}

// Unknown names, names differing only in case, and "Default" all fall back to the default source's
// 48 kHz without a line.
TEST_F(PulseCapture, UnknownOrOtherCaseNamesUseTheDefaultSilently) {
  for (const char* mic : {"No Such Microphone", "velto test microphone", "Default"}) {
    auto run = capture_until(default_audio_host(), mic, [](const CaptureProgress& p) { return p.samples > 0; });
    ASSERT_TRUE(run.result) << mic << ": " << run.result.error();
    EXPECT_TRUE(run.reached) << mic;
    EXPECT_EQ(run.rate, 48000u) << mic;
    EXPECT_TRUE(audio_lines(run.diagnostics).empty()) << mic << ": " << run.diagnostics;
  }
}

TEST_F(PulseCapture, DebugSwitchWritesTheVerboseLines) {
  setenv("TOBREL_DEBUG", "", 1);  // any value, even an empty one
  auto run = capture_until(default_audio_host(), "default", [](const CaptureProgress& p) {
    return p.diagnostics.find("[audio] ~2s: ") != std::string::npos;
  });
  unsetenv("TOBREL_DEBUG");
  ASSERT_TRUE(run.reached) << run.diagnostics;
  ASSERT_TRUE(run.result) << run.result.error();
  const auto lines = audio_lines(run.diagnostics);
  ASSERT_GE(lines.size(), 5u) << run.diagnostics;
  // A busy machine may let one more report out before the stop is seen; it is the next second's.
  for (size_t i = 5; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("[audio] ~" + std::to_string(i - 2) + "s: peak_level=", 0), 0u) << lines[i];
  EXPECT_EQ(lines[0], std::string("[audio] device=") + kDefaultMic);
  EXPECT_EQ(lines[1], "[audio] opening stream: format=F32 channels=2 rate=48000");
  EXPECT_EQ(lines[2], "[audio] stream playing \u2014 capturing");
  unsigned seconds = 0, samples = 0;
  float peak = 0;
  // sscanf returns 3 only when the seconds, peak and sample count were all parsed.
  ASSERT_EQ(std::sscanf(lines[3].c_str(), "[audio] ~%us: peak_level=%f samples=%u", &seconds, &peak, &samples), 3)
      << lines[3];
  EXPECT_EQ(seconds, 1u);
  // A report comes every 30 ticks of at least 33 ms each, later on a busy machine: so the
  // counts are bounded below, and by the recording's end above.
  EXPECT_GT(samples, samples_in(0.6, 48000));
  EXPECT_GE(peak, 0.06f);
  EXPECT_LE(peak, 1.0f);
  // "peak_level=" is 11 characters long. A space five characters later means the value looks like
  // "0.123": three decimals.
  EXPECT_EQ(lines[3].substr(lines[3].find("peak_level=") + 11).find(' '), 5u) << "three decimals";
  EXPECT_EQ(lines[4].rfind("[audio] ~2s: peak_level=", 0), 0u) << lines[4];
  unsigned samples_2s = 0;
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "[audio] ~2s: peak_level=%f samples=%u", &peak, &samples_2s), 2) << lines[4];
  // The second report counts more than a further 0.6 s of samples, and no more than the whole
  // recording.
  EXPECT_GT(samples_2s, samples + samples_in(0.6, 48000));
  EXPECT_LE(samples_2s, run.samples.size());
}

// Alone, the probe takes at least 250 ms and less than 1.5 s. A second probe, started once the
// capture has samples, must succeed without disturbing it.
TEST_F(PulseCapture, ProbeAnswersAfterAQuarterSecondEvenDuringACapture) {
  auto t0 = std::chrono::steady_clock::now();
  auto alone = probe_microphone();
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 1500ms);

  Result<void> during = ok();
  auto run = capture_until(
      default_audio_host(), "default", [](const CaptureProgress& p) { return p.samples >= samples_in(0.8, 48000); },
      [&] { during = probe_microphone(); }, [](const CaptureProgress& p) { return p.samples > 0; });
  ASSERT_TRUE(run.reached);
  ASSERT_TRUE(during) << during.error();
  ASSERT_TRUE(run.result);
  EXPECT_GT(peak_of(run.samples), 0.0f);
  EXPECT_TRUE(audio_lines(run.diagnostics).empty()) << run.diagnostics;
}

TEST_F(PulseCapture, DeviceThatGoesAwayEndsWithItsLineAndKeepsWhatWasRecorded) {
  // This creates a source that copies velto_mic0_in's monitor under the description "Vanishing
  // Microphone", so that it can be unloaded during the capture.
  const std::string module = run_command(
      "pactl load-module module-remap-source source_name=velto_vanishing master=velto_mic0_in.monitor "
      "\"source_properties='device.description=\\\"Vanishing Microphone\\\"'\"");
  ASSERT_FALSE(module.empty());
  // pactl printed the module number, so the first character must be a digit.
  ASSERT_NE(module.find_first_not_of("0123456789"), 0u) << module;

  // The device goes only once the recording holds enough; then the capture runs on: it is still
  // running ten ticks after its error line.
  size_t samples_before_loss = 0;
  std::optional<CaptureProgress> at_error;
  auto run = capture_until(
      default_audio_host(), "Vanishing Microphone",
      [&](const CaptureProgress& p) {
        if (!at_error && p.diagnostics.find("[audio] stream error: ") != std::string::npos) at_error = p;
        return at_error && p.elapsed >= at_error->elapsed + 330ms;
      },
      [&] { run_command("pactl unload-module " + module); },
      [&](const CaptureProgress& p) {
        // This records the count at each check, so after the trigger fires it holds the count at
        // the moment the source was unloaded.
        samples_before_loss = p.samples;
        return p.samples > samples_in(0.4, 48000) && p.level_payloads >= 12;
      });
  ASSERT_TRUE(run.reached) << run.diagnostics;
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.rate, 48000u);
  const auto lines = audio_lines(run.diagnostics);
  ASSERT_EQ(lines.size(), 1u) << run.diagnostics;
  EXPECT_EQ(lines[0].rfind("[audio] stream error: ", 0), 0u) << lines[0];
  // What was recorded stays, and the recording stopped growing with the device gone.
  EXPECT_GE(run.samples.size(), samples_before_loss);
  // Once the error was seen, no more than 0.1 s of further samples may arrive.
  EXPECT_LE(run.samples.size(), at_error->samples + samples_in(0.1, 48000));
  EXPECT_GE(level_payloads(run.events).size(), 12u);
}

TEST_F(PulseCapture, WithoutAServerThereIsNoDefaultDevice) {
  // Every call is made before the variable is restored, and all assertions come after, so a failed
  // ASSERT cannot leave later tests pointing at a missing server.
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/velto/native", 1);
  // Both fail at once; should either record instead, it stops at its first samples.
  const CaptureCondition any_samples = [](const CaptureProgress& p) { return p.samples > 0; };
  auto named = capture_until(default_audio_host(), kDefaultMic, any_samples);
  auto fallback = capture_until(default_audio_host(), "default", any_samples);
  const auto t0 = std::chrono::steady_clock::now();
  auto probe = probe_microphone();
  const auto probe_took = std::chrono::steady_clock::now() - t0;
  const auto names = list_input_device_names();
  setenv("PULSE_SERVER", server.c_str(), 1);

  ASSERT_FALSE(fallback.result);
  EXPECT_EQ(fallback.result.error(), "no default input device");
  ASSERT_FALSE(named.result);
  // A name asked for with no server fails with its own text, not the plain no-default one.
  EXPECT_EQ(named.result.error(), std::string("input device '") + kDefaultMic + "' not found and no default");
  EXPECT_TRUE(named.events.empty());
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "no default input device");
  EXPECT_LT(probe_took, 200ms);
  EXPECT_TRUE(names.empty());
  // And the server is found again once it is named again.
  EXPECT_EQ(list_input_device_names().size(), 2u);
}

TEST_F(PulseCapture, AnOutputsMonitorIsNoDefaultMicrophone) {
  // The default source becomes the sink's monitor. Probe and capture must both refuse it as "no
  // default input device".
  ASSERT_EQ(std::system("pactl set-default-source velto_mic0_in.monitor"), 0);
  auto probe = probe_microphone();
  auto run = capture_until(default_audio_host(), "default", [](const CaptureProgress& p) { return p.samples > 0; });
  // The default is restored before the assertions, and the last check confirms the restore worked.
  ASSERT_EQ(std::system("pactl set-default-source velto_mic0"), 0);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "no default input device");
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "no default input device");
  EXPECT_TRUE(default_audio_host().default_input_device());
}
