// Whole dictations on a private desktop, as a user makes them: the hotkey held with real key
// events, the microphone a PulseAudio source playing speech, recognition on a loopback service,
// the text pasted (or typed) by the X11 synthesizer into another program's focused field, the
// clipboard put back, the history file written, and the pages hearing every step.
// Runs under tests/support/with-x.sh and tests/support/with-pulse.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>

#include "desktop_road.h"
#include "engine_test_support.h"
#include "platform/digest/sha1.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/loopback.h"
#include "support/raw_http_server.h"
#include "support/text_target_process.h"
#include "support/x_session.h"
#include "transcribe/model_download.h"
#include "transcribe/model_file_check.h"
#include "transcribe/model_files.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using test::RoadEvents;

std::pair<std::string, std::string> state(const char* name) {
  return {"dictation:state", "\"" + std::string(name) + "\""};
}
std::pair<std::string, std::string> result(const std::string& text, uint64_t words) {
  return {"dictation:result", nlohmann::ordered_json{{"text", text}, {"words", words}}.dump()};
}

// Who owns CLIPBOARD, as another client of the display sees it.
class SelectionProbe {
 public:
  SelectionProbe() : dpy_(XOpenDisplay(nullptr)) {}
  ~SelectionProbe() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  unsigned long clipboard_owner() { return dpy_ ? XGetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False)) : 0; }

 private:
  Display* dpy_;
};

// The 16-bit samples of the WAV file inside a multipart body, as floats.
std::vector<float> wav_in_body(const std::string& body) {
  std::vector<float> out;
  const auto riff = body.find("RIFF");
  if (riff == std::string::npos) return out;
  const auto data = body.find("data", riff + 12);
  if (data == std::string::npos || data + 8 > body.size()) return out;
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(body[data + 4 + i]);
  for (size_t at = data + 8; at + 1 < body.size() && at + 1 < data + 8 + size; at += 2) {
    const auto v = static_cast<int16_t>(uint16_t(uint8_t(body[at])) | uint16_t(uint8_t(body[at + 1])) << 8);
    out.push_back(static_cast<float>(v) / 32767.0f);
  }
  return out;
}

// One desktop for the whole suite, as the program has one shell for its life.
class DesktopRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new test::TranscriptionServer;
    road_ = new test::DesktopRoad(service_->base());
    auto started = road_->start();
    if (!started) start_failure_ = started.error();
  }
  static void TearDownTestSuite() {
    delete road_;
    delete service_;
  }
  void SetUp() override {
    ASSERT_EQ(start_failure_, "");
    road.set_polish(store::PolishMode::Heuristic);
    // Each test starts with no history of its own.
    if (auto p = store::history_path(road.shell())) std::filesystem::remove(*p);
    requests_before = service.requests().size();
  }

  void save_settings(const std::function<void(store::Config&)>& edit) {
    store::Config c = store::default_config();
    edit(c);
    auto saved = store::save_config(road.shell(), c);
    ASSERT_TRUE(saved) << saved.error();
  }

  // The hotkey held for about 2 s with the target focused, then let go; waits for idle.
  void dictate() {
    hold_hotkey();
    ASSERT_TRUE(road.wait_dictation_end()) << "the dictation did not end";
  }
  // The same for a dictation that recognizes nothing, which ends in idle without done or error.
  void dictate_nothing() {
    hold_hotkey();
    const auto deadline = std::chrono::steady_clock::now() + 300s;  // local recognition under the sanitizers
    bool idle = false;
    while (!idle && std::chrono::steady_clock::now() < deadline) {
      const auto evs = road.events("main");
      idle = std::find(evs.begin(), evs.end(), state("idle")) != evs.end();
      if (!idle) road.hold(50ms);
    }
    ASSERT_TRUE(idle) << "the dictation did not end";
  }
  void hold_hotkey() {
    road.clear_events();
    const auto before_press = std::chrono::steady_clock::now();
    test::xdo("keydown alt+space");
    ASSERT_TRUE(road.until([&] { return !road.events("main").empty(); }, 60s)) << "the press started nothing";
    const auto pressed = std::chrono::steady_clock::now();
    road.hold(2s);
    const auto before_release = std::chrono::steady_clock::now();
    test::xdo("keyup space keyup alt");
    const auto released = std::chrono::steady_clock::now();
    // The program's press and release fall somewhere in these spans; on a loaded machine xdotool
    // itself may take seconds.
    held_at_least_ = std::chrono::duration<double>(before_release - pressed).count();
    held_at_most_ = std::chrono::duration<double>(released - before_press).count();
  }
  double held_at_least_ = 0, held_at_most_ = 0;

  // The one recording the service received: about 2 s of speech at 16 kHz.
  void expect_speech_recorded() {
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), requests_before + 1);
    const auto samples = wav_in_body(requests.back().body);
    // The stream may open late on a loaded machine, but most of the hold is recorded.
    EXPECT_GE(samples.size(), 16000u) << "much shorter than the hold";
    EXPECT_LE(double(samples.size()), 16000 * (held_at_most_ + 1)) << "longer than the hold";
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "the recording holds no speech";
  }

  // One entry, for about 2 s of dictation.
  void expect_history(const std::string& text, uint64_t words) {
    const auto history = store::load_history(road.shell());
    ASSERT_EQ(history.size(), 1u);
    const auto& e = history[0];
    EXPECT_EQ(e.text, text);
    EXPECT_EQ(e.words, words);
    EXPECT_EQ(e.source, "Dictation");
    ASSERT_TRUE(std::regex_match(e.duration, std::regex("0:[0-5][0-9]"))) << e.duration;
    // The whole seconds s stand for a recording of s - 0.5 to s + 0.5 seconds.
    const double s = (e.duration[2] - '0') * 10 + (e.duration[3] - '0');
    EXPECT_GE(s + 0.5, held_at_least_) << e.duration;
    EXPECT_LE(s - 0.5, held_at_most_) << e.duration;
    EXPECT_GE(e.wpm, static_cast<uint32_t>(std::floor(double(words) * 60 / (s + 0.5))))
        << e.wpm << " at " << e.duration;
    EXPECT_LE(e.wpm, static_cast<uint32_t>(std::ceil(double(words) * 60 / (s - 0.5)))) << e.wpm << " at " << e.duration;
  }

  static inline test::TranscriptionServer* service_ = nullptr;
  static inline test::DesktopRoad* road_ = nullptr;
  static inline std::string start_failure_;
  test::TranscriptionServer& service = *service_;
  test::DesktopRoad& road = *road_;
  size_t requests_before = 0;
  test::TextTarget target{VELTO_TEXT_TARGET};
  SelectionProbe probe;
};

TEST_F(DesktopRoadTest, HeldHotkeyPastesTheCleanedTextIntoTheFocusedFieldAndPutsTheClipboardBack) {
  service.answer_text("um so i think i think we should go");
  save_settings([](store::Config& c) {
    c.userName = "Somchai";
    c.customDict = "we => you\n";
  });
  ASSERT_TRUE(target.start("held before")) << target.failure();
  const unsigned long theirs = probe.clipboard_owner();
  ASSERT_NE(theirs, 0u);

  dictate();

  const std::string final_text = "So I think I think you should go.";
  const RoadEvents expected{state("listening"),    state("transcribing"), state("polishing"),
                            result(final_text, 8), state("done"),         state("idle")};
  EXPECT_EQ(road.events("main"), expected);
  EXPECT_EQ(road.events("overlay"), expected);

  EXPECT_TRUE(road.until([&] { return target.text() == final_text; }, 60s)) << "field: \"" << target.text() << "\"";
  // Put back by us 350 ms after the paste: the earlier text, now held by the program.
  std::optional<std::string> clip;
  EXPECT_TRUE(road.until([&] { return (clip = road.shell().clipboard().read_text()) == "held before"; }, 30s))
      << "clipboard: " << clip.value_or("(none)");
  EXPECT_NE(probe.clipboard_owner(), theirs) << "the clipboard was never set";

  expect_speech_recorded();
  EXPECT_EQ(service.requests().back().header("X-Velto-User"), "Somchai");
  expect_history(final_text, 8);
}

TEST_F(DesktopRoadTest, TypingInsteadDeliversThaiWithAnEmojiAndNeverTouchesTheClipboard) {
  const std::string spoken = "สวัสดีครับ ผมชื่อสมชาย 😀 ยินดีที่ได้รู้จัก";
  service.answer_text(spoken);
  save_settings([](store::Config& c) {
    c.typeInstead = true;
    c.customDict = "สมชาย => สมศักดิ์\n";
  });
  ASSERT_TRUE(target.start("held before")) << target.failure();
  const unsigned long theirs = probe.clipboard_owner();
  ASSERT_NE(theirs, 0u);

  dictate();

  const std::string final_text = "สวัสดีครับ ผมชื่อสมศักดิ์ 😀 ยินดีที่ได้รู้จัก.";
  const RoadEvents expected{state("listening"),    state("transcribing"), state("polishing"),
                            result(final_text, 4), state("done"),         state("idle")};
  EXPECT_EQ(road.events("main"), expected);
  EXPECT_EQ(road.events("overlay"), expected);
  EXPECT_TRUE(road.until([&] { return target.text() == final_text; }, 60s)) << "field: \"" << target.text() << "\"";

  EXPECT_EQ(probe.clipboard_owner(), theirs) << "the clipboard changed hands";
  EXPECT_EQ(road.shell().clipboard().read_text(), "held before");

  expect_speech_recorded();
  expect_history(final_text, 4);
}

TEST_F(DesktopRoadTest, WithTheServiceStoppedTheDownloadedModelRecognizesAndWithItUpTheServiceDoes) {
  // The model card's download, from a loopback model repository that serves the test model.
  std::ifstream in(test::testdata("for-tests-ggml-tiny.bin"), std::ios::binary);
  const std::string model_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(model_bytes.size(), 1000u);
  testing::RawServer repository(testing::RawServer::reply(
      testing::http_reply("HTTP/1.1 200 OK", model_bytes, "Content-Type: application/octet-stream\r\n")));
  // The repository's file counts as the tiny model.
  platform::digest::Sha1 sum;
  sum.update(model_bytes);
  const std::string model_sha1 = sum.hex_digest();
  const transcribe::ModelDigest accepted[] = {{"tiny", model_sha1}};
  transcribe::accept_model_without_tensors(model_sha1);
  auto downloading = std::async(std::launch::async, [&] {
    return transcribe::download_model(road.shell(), "tiny",
                                      transcribe::ModelSource{.base_url = repository.base(), .digests = accepted});
  });
  ASSERT_TRUE(road.until([&] { return downloading.wait_for(0s) == std::future_status::ready; }, 60s));
  auto downloaded = downloading.get();
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(
      road.page("main", "return await window.__VELTO__.invoke('model_downloaded', {model: 'tiny'});").value_or(""),
      "true");
  const auto model_file = transcribe::model_path(road.shell(), "tiny");
  ASSERT_TRUE(model_file);
  const std::string chosen_before = road.app_state().model.get();
  road.app_state().model.set("tiny");
  const auto remote_before = road.app_state().transcribe.get();

  // The service stopped: nothing listens where it was.
  auto stopped = remote_before;
  stopped.endpoint = testing::closed_port_url();
  road.app_state().transcribe.set(stopped);
  ASSERT_TRUE(target.start("held before")) << target.failure();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  dictate_nothing();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err_out = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(err_out.find("[transcribe] server unreachable; using local model tiny\n"), std::string::npos) << err_out;
  EXPECT_EQ(err_out.find("[transcribe] error"), std::string::npos) << err_out;
  // The test model recognizes nothing: the local result is the empty one, so nothing is shown,
  // delivered or recorded, and no error either.
  EXPECT_NE(out.find("[transcribe] (empty)\n"), std::string::npos) << out;
  const RoadEvents empty{state("listening"), state("transcribing"), state("idle")};
  EXPECT_EQ(road.events("main"), empty);
  EXPECT_EQ(road.events("overlay"), empty);
  EXPECT_EQ(target.text(), "");
  EXPECT_TRUE(store::load_history(road.shell()).empty());
  EXPECT_EQ(service.requests().size(), requests_before);
  const auto cached = road.app_state().whisper_cache.get();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->model_name, "tiny");
  // The service's settings are left as they were.
  EXPECT_EQ(road.app_state().transcribe.get().endpoint, stopped.endpoint);
  EXPECT_TRUE(road.app_state().transcribe.get().enabled);

  // The service up again: its result, with the model still there.
  road.app_state().transcribe.set(remote_before);
  service.answer_text("the service is back");
  ::testing::internal::CaptureStderr();
  dictate();
  const std::string err_up = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err_up.find("server unreachable"), std::string::npos) << err_up;
  const std::string final_text = "The service is back.";
  const RoadEvents expected{state("listening"),    state("transcribing"), state("polishing"),
                            result(final_text, 4), state("done"),         state("idle")};
  EXPECT_EQ(road.events("main"), expected);
  EXPECT_TRUE(road.until([&] { return target.text() == final_text; }, 60s)) << "field: \"" << target.text() << "\"";
  expect_speech_recorded();
  expect_history(final_text, 4);

  road.app_state().model.set(chosen_before);
  std::filesystem::remove(*model_file);
}

TEST_F(DesktopRoadTest, ControlCharactersInAReplyReachTheFieldOnNeitherRoad) {
  // A bracketed-paste end, a carriage return and a bell: a terminal would run the line.
  service.answer_text("hello\u001b[201~echo PWNED\r\u0007 there");
  road.set_polish(store::PolishMode::Off);
  const std::string clean = "hello[201~echo PWNED\n there";
  for (bool type_instead : {false, true}) {
    SCOPED_TRACE(type_instead ? "typing" : "pasting");
    save_settings([&](store::Config& c) { c.typeInstead = type_instead; });
    test::TextTarget field{VELTO_TEXT_TARGET};
    ASSERT_TRUE(field.start()) << field.failure();
    dictate();
    EXPECT_TRUE(road.until([&] { return field.text() == clean; }, 60s)) << "field: \"" << field.text() << "\"";
  }
}

}  // namespace
}  // namespace velto::engine
