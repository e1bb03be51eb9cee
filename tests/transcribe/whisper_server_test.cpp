// Remote transcription and the health check against whisper.cpp's own server on loopback, with
// the small test model (which loads and runs but recognizes nothing).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"
#include "transcribe/health_check.h"
#include "transcribe/remote_transcribe.h"

namespace velto::transcribe {
namespace {

using namespace std::chrono_literals;

// 16-bit PCM samples of a WAV file's data chunk, scaled to -1..1.
std::vector<float> wav_samples(const std::string& wav) {
  // Assumes a 12-byte RIFF header and checks neither the format nor the channels. A file with no
  // data chunk gives an empty vector.
  std::vector<float> out;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    uint32_t size;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (wav.compare(at, 4, "data") == 0) {
      // Stops at the declared size or at the end of the string, whichever comes first. Every
      // 16-bit value is taken, so a multi-channel file would come out interleaved.
      for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < wav.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, wav.data() + i, 2);
        out.push_back(s / 32768.0f);
      }
      break;
    }
    // Skips the chunk's pad byte when its size is odd.
    at += 8 + size + (size & 1);
  }
  return out;
}

class WhisperServer {
 public:
  // If either variable is unset, server_ stays null and started() reports false, so the test stops
  // with its message.
  WhisperServer() {
    const char* exe = std::getenv("VELTO_WHISPER_SERVER");
    const char* data = std::getenv("VELTO_TESTDATA");
    if (!exe || !data) return;
    // The server's port is fixed here, and base() builds its URL from it. "-t 2" sets the server's
    // thread count.
    port_ = testing::unused_port();
    const std::string model = std::string(data) + "/for-tests-ggml-tiny.bin";
    const std::string port = std::to_string(port_);
    test::ChildOptions options;
    options.pipe_stdin = false;
    options.pipe_stdout = false;
    server_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{exe, "-m", model, "--host", "127.0.0.1", "--port", port, "--inference-path",
                                 "/v1/audio/transcriptions", "-t", "2"},
        options);
  }
  // Asks the server to exit with SIGTERM and kills it outright if it has not exited within two
  // seconds.
  ~WhisperServer() {
    if (!server_) return;
    server_->send_signal(SIGTERM);
    if (!server_->wait_exit(2s)) server_->kill_now();
  }
  bool started() const { return server_ != nullptr; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits until the model is loaded and /health answers 200.
  bool ready() {
    // Polls every 100 ms for up to 60 s, with an empty key.
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      if (health_check_remote(base(), "")) return true;
      // If the child has already exited, waiting longer is pointless. Resetting server_ also keeps
      // the destructor from signalling a process that is gone.
      if (server_->wait_exit(0ms)) {
        server_.reset();
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  std::unique_ptr<test::ChildProcess> server_;
  int port_ = 0;
};

TEST(WhisperServerPeer, TranscribesAndAnswersTheHealthCheck) {
  WhisperServer server;
  ASSERT_TRUE(server.started()) << "VELTO_WHISPER_SERVER and VELTO_TESTDATA must name the server and the data";
  ASSERT_TRUE(server.ready());

  // The base URL with a trailing slash and an arbitrary key must still reach /health and answer
  // "ok".
  auto health = health_check_remote(server.base() + "/", "any-key");
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(*health, "ok");

  const auto samples = wav_samples(testing::read_file(std::string(std::getenv("VELTO_TESTDATA")) + "/jfk.wav"));
  ASSERT_GT(samples.size(), 160000u);
  store::RemoteTranscribe settings{.enabled = true, .endpoint = server.base(), .model = "thonburian", .apiKey = "k"};
  // Transcribes both without a language and with "en". Each call must succeed and return an empty
  // string.
  for (std::optional<std::string_view> language :
       {std::optional<std::string_view>(), std::optional<std::string_view>("en")}) {
    auto text = transcribe_remote(settings, samples, language, "สมชาย", "dev-0123456789ab");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "");
  }

  // A path the server does not serve must fail, with the status line in the error.
  auto missing = health_check_remote(server.base() + "/nothing-here", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "server returned 404 Not Found");
}

}  // namespace
}  // namespace velto::transcribe
