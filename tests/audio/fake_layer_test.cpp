// Capture, probe and device list over a scripted audio layer: device choice, every failure
// text, formats a real server cannot offer here, and a stop raised while the device opens.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>

#include "audio/capture.h"
#include "audio/input_devices.h"
#include "audio/microphone_probe.h"
#include "audio_test_support.h"
#include "support/fake_audio_host.h"

using namespace velto;
using namespace velto::audio;
using namespace velto::audio::testing;
using platform::audio::FakeAudioHost;
using platform::audio::InputConfig;
using platform::audio::SampleFormat;
using namespace std::chrono_literals;

namespace {

// Devices are listed in host order: the default first, then one whose name cannot be read, then
// two that share "USB Mic". With that order, a name lookup that picks the first match lands on
// "usb1" and never on "usb2". Each test takes a fresh copy and changes only what it needs.
FakeAudioHost::Script four_devices() {
  FakeAudioHost::Script s;
  s.devices = {
      {"builtin", "Built-in Microphone"},
      {"nameless", std::nullopt},
      {"usb1", "USB Mic"},
      {"usb2", "USB Mic"},
  };
  // WithoutADefault resets this, so that only an exact name can still reach a device.
  s.default_id = "builtin";
  return s;
}

// One capture that closes at its first tick: the stop flag goes up while the device opens.
struct QuickRun {
  // run_capture's result overwrites this. The ok() start only gives the field a value before the
  // call.
  Result<void> result = ok();
  // The host reports an empty id when no stream was built, which the failure cases in
  // WithoutADefault check for.
  std::string built;  // id of the device the stream was built on
  std::vector<std::string> diagnostics;
  int levels_events = 0;
  // The recorder's rate cell as it stood afterwards: 0 means no config was ever read.
  uint32_t rate = 0;
};

// The script is taken by value so the build hook can be set without changing the caller's copy.
// Because the flag is raised during the build, the capture opens and plays the device and then
// ends at its first tick, so each case returns at once.
QuickRun quick_capture(FakeAudioHost::Script script, const std::string& mic) {
  StopFlag stop = new_stop_flag();
  // The lambda keeps its own copy of the handle. Since it writes through ->, it raises the same
  // flag that run_capture polls.
  script.on_build = [stop] { stop->store(true); };
  FakeAudioHost host(std::move(script));
  shell::HeadlessShell shell;
  Recorder recorder = new_recorder();
  QuickRun run;
  // This must exist before run_capture starts, or the [audio] lines written during the capture
  // would be lost. audio_lines keeps only those lines.
  StderrCapture err;
  run.result = run_capture(host, shell, stop, recorder, mic);
  run.diagnostics = audio_lines(err.text());
  run.built = host.last_built_id();
  run.levels_events = static_cast<int>(shell.events_named("audio:levels").size());
  run.rate = recorder.sample_rate->load();
  return run;
}

}  // namespace

// "default" and "" both mean the host default. "Default" is treated as a device name, and names
// must match byte for byte. Of two devices with one name the first in host order wins. An unknown
// name falls back to the default without writing a line.
TEST(CaptureDeviceChoice, NamesMatchExactlyAndFallBackSilently) {
  struct Case {
    std::string mic;
    std::string built;
  };
  const std::vector<Case> cases = {
      {"default", "builtin"},     {"", "builtin"},
      {"Default", "builtin"},  // another case is a device name; none such, so the default
      {"USB Mic", "usb1"},     // the first of two with one name
      {"usb mic", "builtin"},  // byte for byte
      {"No Such Mic", "builtin"},
  };
  for (const auto& c : cases) {
    auto run = quick_capture(four_devices(), c.mic);
    ASSERT_TRUE(run.result) << c.mic << ": " << run.result.error();
    EXPECT_EQ(run.built, c.built) << c.mic;
    // gtest builds the streamed message only when the check fails, so front() is reached only when
    // the list has an entry.
    EXPECT_TRUE(run.diagnostics.empty()) << c.mic << ": " << run.diagnostics.front();
  }

  auto script = four_devices();
  // The device list cannot be read, so even an existing name cannot be found. The capture still
  // opens the default without a diagnostic.
  script.list_error = "server gone";
  auto run = quick_capture(script, "USB Mic");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.built, "builtin");
  EXPECT_TRUE(run.diagnostics.empty());
}

// Without a default, "default" and "" fail, and an unknown name fails with its own text. A name
// that matches still succeeds, on the first of the two "USB Mic" devices.
TEST(CaptureDeviceChoice, WithoutADefault) {
  struct Case {
    std::string mic;
    std::string error;  // empty: succeeds on "usb1"
  };
  const std::vector<Case> cases = {
      {"default", "no default input device"},
      {"", "no default input device"},
      {"Nope", "input device 'Nope' not found and no default"},
      {"USB Mic", ""},
  };
  for (const auto& c : cases) {
    auto script = four_devices();
    script.default_id.reset();
    auto run = quick_capture(script, c.mic);
    if (c.error.empty()) {
      ASSERT_TRUE(run.result) << c.mic;
      EXPECT_EQ(run.built, "usb1");
    } else {
      ASSERT_FALSE(run.result) << c.mic;
      EXPECT_EQ(run.result.error(), c.error);
      // These failures happen before any config is read or stream built, so no id is recorded and
      // the rate cell keeps its initial 0.
      EXPECT_EQ(run.built, "");
      EXPECT_EQ(run.rate, 0u);
    }
  }
}

// Every failing step reports its own prefix and the layer's text. The rate column shows that the
// rate is stored as soon as a config is read: it holds 44100 even when the format is then refused,
// and 48000, the unmodified script's rate, when build or play fails.
TEST(CaptureFailures, EachStepHasItsText) {
  struct Case {
    const char* what;
    std::function<void(FakeAudioHost::Script&)> setup;
    std::string error;
    uint32_t rate;  // what the rate cell holds afterwards
  };
  // This returns a setup that gives the first device (the default) a 44100 Hz stereo config in
  // format f.
  auto format = [](SampleFormat f) {
    return [f](FakeAudioHost::Script& s) { s.devices[0].config = InputConfig{44100, 2, f}; };
  };
  const std::vector<Case> cases = {
      {"no config", [](auto& s) { s.devices[0].config = err("device busy"); }, "default_input_config: device busy", 0},
      {"24-bit", format(SampleFormat::I24), "unsupported sample format: I24", 44100},
      {"32-bit", format(SampleFormat::I32), "unsupported sample format: I32", 44100},
      {"unsigned 8-bit", format(SampleFormat::U8), "unsupported sample format: U8", 44100},
      {"double", format(SampleFormat::F64), "unsupported sample format: F64", 44100},
      {"build", [](auto& s) { s.build_error = "No such entity"; }, "build_input_stream: No such entity", 48000},
      {"play", [](auto& s) { s.play_error = "Connection terminated"; }, "play: Connection terminated", 48000},
  };
  for (const auto& c : cases) {
    auto script = four_devices();
    c.setup(script);
    // A block is offered, so any audio that leaked through a failed step would show up in the
    // buffer or as an event.
    script.blocks = {std::vector<float>(960, 0.5f)};
    FakeAudioHost host(script);
    shell::HeadlessShell shell;
    Recorder recorder = new_recorder();
    // The stop flag is never raised here, so these cases rely on run_capture returning on its own
    // error.
    auto result = run_capture(host, shell, new_stop_flag(), recorder, "default");
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(recorder.sample_rate->load(), c.rate) << c.what;
    EXPECT_TRUE(shell.events().empty()) << c.what;
    EXPECT_TRUE(recorder.buffer->samples.empty()) << c.what;
    // A stream built before a later step failed (play, for instance) must still be closed. Equal
    // counts hold even when nothing was built.
    EXPECT_EQ(host.counters().built, host.counters().closed) << c.what << ": a built stream is closed";
  }
}

TEST(CaptureThread, WritesOneLineWhenTheCaptureFails) {
  auto script = four_devices();
  script.devices[0].config = InputConfig{48000, 2, SampleFormat::I24};
  FakeAudioHost host(script);
  shell::HeadlessShell shell;
  StderrCapture err;
  // The host and shell are passed by pointer and used during this call only. Because the call runs
  // on this thread, the locals outlive it.
  capture_thread(CaptureJob{&shell, new_stop_flag(), new_recorder(), "default", &host});
  EXPECT_EQ(audio_lines(err.text()), std::vector<std::string>{"[audio] capture ended: unsupported sample format: I24"});
}

// With the stop raised during the build, the stream is still built, played and closed exactly
// once. No levels event goes out, even though blocks arrive with no delay between them.
TEST(CaptureStop, RaisedWhileOpeningStillBuildsStartsAndCloses) {
  StopFlag stop = new_stop_flag();
  auto script = four_devices();
  script.blocks = {std::vector<float>(960, 0.5f)};
  script.interval = 0ms;
  script.on_build = [stop] { stop->store(true); };
  FakeAudioHost host(script);
  shell::HeadlessShell shell;
  auto result = run_capture(host, shell, stop, new_recorder(), "default");
  ASSERT_TRUE(result);
  EXPECT_EQ(host.counters().built, 1);
  EXPECT_EQ(host.counters().played, 1);
  EXPECT_EQ(host.counters().closed, 1);
  EXPECT_TRUE(shell.events_named("audio:levels").empty());
}

TEST(CaptureData, UnsignedStereoIsRecordedAndMeteredAfterZeros) {
  auto script = four_devices();
  script.devices[0].config = InputConfig{8000, 2, SampleFormat::U16};
  // First block late, so the first ticks see no audio yet.
  script.interval = 200ms;
  // These are three stereo frames, mapped as (v - 32768) / 32768 per channel and then averaged.
  // (0, 65535) gives (-1 + 32767/32768) / 2 = -1/65536, (32768, 32768) gives 0, and (65535, 65535)
  // gives 32767/32768.
  script.blocks = {std::vector<uint16_t>{0, 65535, 32768, 32768, 65535, 65535}};
  FakeAudioHost host(script);
  auto run = capture_until(host, "default",
                           [](const CaptureProgress& p) { return p.samples >= 3 && p.measured_levels; });
  ASSERT_TRUE(run.reached);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.rate, 8000u);
  ASSERT_EQ(run.samples.size(), 3u);
  EXPECT_EQ(run.samples[0], -0x1p-16f);  // (-1 + 32767/32768) / 2
  EXPECT_EQ(run.samples[1], 0.0f);
  EXPECT_EQ(run.samples[2], 32767.0f / 32768.0f);

  const auto payloads = level_payloads(run.events);
  ASSERT_GE(payloads.size(), 2u);
  // Ticks that ran before the 200 ms block arrived send 22 exact zeros.
  EXPECT_EQ(payloads.front(), std::vector<double>(22, 0.0));
  // After the block: three measured bands (|x| * 11, clamped), the rest on the floor.
  const auto& last = payloads.back();
  // Sample 0 gives 11/65536 ≈ 0.00017, below the 0.06 floor. Sample 1 is 0, so it also sits at
  // 0.06. Sample 2 gives about 11, which is clamped to 1.0.
  EXPECT_NEAR(last[0], 0.06, 1e-6);
  EXPECT_NEAR(last[1], 0.06, 1e-6);
  EXPECT_NEAR(last[2], 1.0, 1e-6);
  for (size_t i = 3; i < 22; ++i) EXPECT_NEAR(last[i], 0.06, 1e-6);
}

// The script reports a stream error once its blocks are used up. Exactly one line is written and
// the capture keeps its result and samples.
TEST(CaptureErrors, StreamErrorIsWrittenAndTheCaptureGoesOn) {
  auto script = four_devices();
  script.blocks = {std::vector<float>(960, 0.5f)};
  script.error_after_blocks = "device unplugged";
  FakeAudioHost host(script);
  // The capture goes on after the error: still running ten ticks later.
  std::optional<std::chrono::steady_clock::duration> error_at;
  auto run = capture_until(host, "default", [&](const CaptureProgress& p) {
    if (!error_at && p.diagnostics.find("[audio] stream error: ") != std::string::npos) error_at = p.elapsed;
    // 330 ms is ten ticks of 33 ms after the error line was first seen.
    return error_at && p.measured_levels && p.elapsed >= *error_at + 330ms;
  });
  ASSERT_TRUE(run.reached) << run.diagnostics;
  ASSERT_TRUE(run.result);
  EXPECT_EQ(audio_lines(run.diagnostics), std::vector<std::string>{"[audio] stream error: device unplugged"});
  // The 960 values became 480 mono samples, two per frame, and nothing was added after the error.
  EXPECT_EQ(run.samples.size(), 480u);
  const auto payloads = level_payloads(run.events);
  // The block's levels went out once (after the zeros, if a tick came before the block): they
  // never changed again.
  ASSERT_LE(payloads.size(), 2u);
  // 0.5 × 11 = 5.5 is clamped to 1.0 in every band.
  EXPECT_EQ(payloads.back(), std::vector<double>(22, 1.0));
}

// The probe fails with the same texts the capture uses. It writes no [audio] line, returns without
// the wait a successful probe takes, and closes any stream it built.
TEST(MicrophoneProbe, FailuresAnswerAtOnceWithTheirText) {
  struct Case {
    const char* what;
    std::function<void(FakeAudioHost::Script&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no device", [](auto& s) { s.default_id.reset(); }, "no default input device"},
      {"no config", [](auto& s) { s.devices[0].config = err("gone"); }, "default_input_config: gone"},
      {"24-bit",
       [](auto& s) {
         s.devices[0].config = InputConfig{48000, 2, SampleFormat::I24};
       },
       "unsupported sample format: I24"},
      {"build", [](auto& s) { s.build_error = "busy"; }, "build_input_stream: busy"},
      {"play", [](auto& s) { s.play_error = "denied"; }, "play: denied"},
  };
  for (const auto& c : cases) {
    auto script = four_devices();
    c.setup(script);
    FakeAudioHost host(script);
    StderrCapture err;
    const auto t0 = std::chrono::steady_clock::now();
    auto result = probe_microphone(host);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_LT(took, 200ms) << c.what << ": no wait before failing";
    EXPECT_TRUE(audio_lines(err.text()).empty()) << c.what;
    EXPECT_EQ(host.counters().built, host.counters().closed) << c.what;
  }
}

// The probe takes no microphone argument: it builds on the host default ("builtin"). It lasts at
// least 250 ms, sees the one block, and closes its stream.
TEST(MicrophoneProbe, IgnoresTheChosenMicrophoneAndDiscardsTheAudio) {
  auto script = four_devices();
  script.blocks = {std::vector<float>(960, 0.5f)};
  script.interval = 1ms;
  FakeAudioHost host(script);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(probe_microphone(host));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  EXPECT_EQ(host.last_built_id(), "builtin");
  EXPECT_EQ(host.counters().blocks_delivered, 1);
  EXPECT_EQ(host.counters().closed, 1);
}

namespace {

// A layer that fails in a way no layer should: the probe's task must still answer.
class ThrowingHost : public platform::audio::AudioHost {
 public:
  // This throws instead of returning a Result, so the test can check that request_microphone turns
  // an escaped exception into an error answer.
  std::optional<platform::audio::InputDevice> default_input_device() override {
    throw std::runtime_error("layer exploded");
  }
  Result<std::vector<platform::audio::InputDevice>> input_devices() override { return err("unused"); }
  Result<std::string> device_name(const platform::audio::InputDevice&) override { return err("unused"); }
  Result<InputConfig> default_input_config(const platform::audio::InputDevice&) override { return err("unused"); }
  Result<std::unique_ptr<platform::audio::InputStream>> build_input_stream(const platform::audio::InputDevice&,
                                                                           const InputConfig&,
                                                                           platform::audio::DataCallback,
                                                                           platform::audio::ErrorCallback) override {
    return err("unused");
  }
};

// The callback may run on another thread. Even after the 5 s check fails, get() still blocks until
// set_value, so the promise the lambda refers to stays alive until it is used.
Result<void> request_and_wait(platform::audio::AudioHost& host) {
  std::promise<Result<void>> answer;
  auto got = answer.get_future();
  request_microphone(host, [&answer](Result<void> r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(got.wait_for(5s), std::future_status::ready);
  return got.get();
}

}  // namespace

// A working host answers with ok, a host without a default answers with the probe's error, and a
// throwing host answers with the exception's text under "blocking task failed: ".
TEST(RequestMicrophone, AnswersFromTheBlockingPool) {
  FakeAudioHost good(four_devices());
  EXPECT_TRUE(request_and_wait(good));

  auto script = four_devices();
  script.default_id.reset();
  FakeAudioHost none(script);
  auto r = request_and_wait(none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no default input device");

  ThrowingHost bad;
  r = request_and_wait(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "blocking task failed: layer exploded");
}

TEST(InputDeviceNames, InHostOrderWithoutUnreadableNames) {
  FakeAudioHost host(four_devices());
  // The nameless device is left out, and duplicate names are both kept, in host order.
  EXPECT_EQ(list_input_device_names(host), (std::vector<std::string>{"Built-in Microphone", "USB Mic", "USB Mic"}));
  auto script = four_devices();
  script.list_error = "Connection refused";
  FakeAudioHost broken(script);
  // A failed listing gives an empty list instead of an error.
  EXPECT_TRUE(list_input_device_names(broken).empty());
}
