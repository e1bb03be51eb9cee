// Remote recognition that cannot reach its service, with and without a downloaded local model:
// the local model stands in only when the service gave no answer at all.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/process_recording.h"
#include "engine_test_support.h"
#include "store/history.h"
#include "support/loopback.h"
#include "support/test_model.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> state(const char* name) {
  return {"dictation:state", "\"" + std::string(name) + "\""};
}

constexpr const char* kStandIn = "[transcribe] server unreachable; using local model tiny\n";

struct Outcome {
  Events events;
  std::string out, err;
  std::optional<std::string> cached_model;
};

class Fallback : public ::testing::Test {
 protected:
  void SetUp() override {
    speech = test::read_wav_samples(test::testdata("jfk.wav"));
    ASSERT_GT(speech.size(), 16000u * 3);
    speech.resize(16000 * 3);
    shell.app_state().model.set("tiny");
  }

  // What a user downloads through the model card: a regular file in the models folder.
  void download_test_model() {
    testing::accept_test_model();
    std::filesystem::create_directories(dir.path() / "models");
    std::filesystem::copy_file(test::testdata("for-tests-ggml-tiny.bin"), dir.path() / "models" / "ggml-tiny.bin");
  }
  void point_at(const std::string& endpoint) {
    auto remote = shell.app_state().transcribe.get();
    remote.endpoint = endpoint;
    shell.app_state().transcribe.set(remote);
  }

  // One dictation of the 3 s of speech, run on this thread.
  Outcome dictate(std::chrono::milliseconds recognition_limit = transcribe::kRecognitionLimit) {
    auto recorder = platform::audio::new_recorder();
    recorder.buffer->samples = speech;
    recorder.sample_rate->store(16000);
    shell.session().phase.set(DictationState::Transcribing);
    shell.clear_events();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    process_recording(ProcessingJob{&shell, recorder, 3.0, recognition_limit});
    Outcome o;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    o.events = shell.main_events();
    if (auto cached = shell.app_state().whisper_cache.get()) o.cached_model = cached->model_name;
    return o;
  }

  // The service's settings stay as they were: nothing is switched off or pointed elsewhere.
  void expect_settings_kept(const std::string& endpoint) {
    const auto remote = shell.app_state().transcribe.get();
    EXPECT_TRUE(remote.enabled);
    EXPECT_EQ(remote.endpoint, endpoint);
    EXPECT_EQ(remote.model, "thonburian");
  }

  // The local model ran: the test model recognizes nothing, so the dictation ends as an empty one.
  void expect_local_run(const Outcome& o) {
    EXPECT_NE(o.err.find(kStandIn), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("[transcribe] error"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("[transcribe] (empty)\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.events, (Events{state("idle")}));
    EXPECT_EQ(o.cached_model, "tiny");
    EXPECT_TRUE(store::load_history(shell).empty());
  }

  // The remote error, shown as without a local model; no local run.
  void expect_remote_error(const Outcome& o, const std::string& error) {
    EXPECT_EQ(o.err.find("server unreachable"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("[transcribe] error: " + error + "\n"), std::string::npos) << o.err;
    ASSERT_EQ(o.events.size(), 3u);
    EXPECT_EQ(o.events[0], state("error"));
    EXPECT_EQ(o.events[1].first, "dictation:error");
    EXPECT_EQ(nlohmann::json::parse(o.events[1].second).at("message"), error);
    EXPECT_EQ(o.events[2], state("idle"));
    EXPECT_EQ(o.cached_model, std::nullopt);
  }

  std::vector<float> speech;
  testing::TempFolder dir;
  test::TranscriptionServer service;
  test::EngineShell shell{dir.path(), service.base()};
};

TEST_F(Fallback, ARefusedConnectionWithTheModelDownloadedRecognizesLocally) {
  const std::string closed = testing::closed_port_url();
  point_at(closed);
  download_test_model();
  expect_local_run(dictate());
  expect_settings_kept(closed);
}

TEST_F(Fallback, ARefusedConnectionWithoutTheModelShowsTheRemoteError) {
  const std::string closed = testing::closed_port_url();
  point_at(closed);
  // Another model's file does not count: the chosen one is looked for.
  std::filesystem::create_directories(dir.path() / "models");
  std::filesystem::copy_file(test::testdata("for-tests-ggml-tiny.bin"), dir.path() / "models" / "ggml-base.bin");
  expect_remote_error(dictate(), "request: error sending request for url (" + closed + "/v1/audio/transcriptions)");
  // The model the onboarding leaves names the remote one and has no file.
  shell.app_state().model.set("thonburian");
  expect_remote_error(dictate(), "request: error sending request for url (" + closed + "/v1/audio/transcriptions)");
}

TEST_F(Fallback, AnErrorStatusIsTheServersWordEvenWithTheModelDownloaded) {
  download_test_model();
  const std::pair<const char*, const char*> statuses[] = {
      {"HTTP/1.1 500 Internal Server Error", "status: HTTP status server error (500 Internal Server Error)"},
      {"HTTP/1.1 503 Service Unavailable", "status: HTTP status server error (503 Service Unavailable)"},
      {"HTTP/1.1 401 Unauthorized", "status: HTTP status client error (401 Unauthorized)"},
  };
  for (const auto& [status_line, error] : statuses) {
    SCOPED_TRACE(status_line);
    service.answer(testing::http_reply(status_line, "{}"));
    expect_remote_error(dictate(), std::string(error) + " for url (" + service.base() + "/v1/audio/transcriptions)");
  }
  // An answer that is not JSON is the server's word too.
  service.answer(testing::http_reply("HTTP/1.1 200 OK", "<html>"));
  expect_remote_error(dictate(), "decode: error decoding response body");
  EXPECT_EQ(service.requests().size(), 4u);
  expect_settings_kept(service.base());

  // With the service answering, its text is used and the local model is not touched.
  service.answer_text("from the service");
  const Outcome o = dictate();
  EXPECT_EQ(o.err.find("server unreachable"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("[transcribe] raw: from the service\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.cached_model, std::nullopt);
  const auto history = store::load_history(shell);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "from the service");
}

TEST_F(Fallback, AServiceThatNeverAnswersIsStoodInForAfterTheTimeLimit) {
  // A dictation waits 120 s for the service; the road is the same at a shorter limit.
  EXPECT_EQ(ProcessingJob{}.recognition_limit, std::chrono::seconds(120));
  // The request is taken, nothing answers: it runs into its whole-request limit, and the service
  // sees the connection given up.
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> hung_up_at{0};
  testing::RawServer silent([&](testing::RawConnection& c, const testing::RawRequest&) {
    if (c.stall_until_hang_up()) hung_up_at = Clock::now().time_since_epoch().count();
  });
  point_at(silent.base());
  download_test_model();
  const auto limit = 1500ms;
  const auto start = Clock::now();
  const Outcome o = dictate(limit);
  expect_local_run(o);
  expect_settings_kept(silent.base());
  for (const auto until = Clock::now() + 10s; hung_up_at == 0 && Clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_NE(hung_up_at.load(), 0) << "the request was never given up";
  const auto waited = Clock::time_point(Clock::duration(hung_up_at.load())) - start;
  EXPECT_GE(waited, limit - 100ms);
  EXPECT_LT(waited, 60s) << "the limit given was not the one waited for";
}

}  // namespace
}  // namespace velto::engine
