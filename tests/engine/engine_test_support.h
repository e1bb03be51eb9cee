// What the engine tests share: a headless shell with AppState and a scripted synthesizer, a
// transcription service on loopback whose answer a test sets, and the recording put straight
// into the dictation's recorder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/dictation_session.h"
#include "engine/text_delivery.h"
#include "platform/input/input_synthesizer.h"
#include "store/app_state.h"
#include "support/headless_shell.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"

#include "settle.h"

namespace velto::test {

using namespace std::chrono_literals;
using platform::input::Key;

// How the fake synthesizer behaves, and every call made of it ("create", "type <text>",
// "press Control", "click V", "release Control", "destroy"), in order.
class SynthScript {
 public:
  void refuse_create(std::string text) {
    set([&] { create_refusal_ = std::move(text); });
  }
  // Refuses the call whose record is `step` (e.g. "click V", or "type" for any typing).
  void refuse_step(std::string step, std::string text) {
    set([&] {
      step_refused_ = std::move(step);
      step_refusal_ = std::move(text);
    });
  }
  // The WM_CLASS the synthesizers say the focused window has.
  void focus_class(platform::input::WindowClass c) {
    set([&] { focused_ = std::move(c); });
  }
  platform::input::WindowClass focused() const {
    std::lock_guard g(mutex_);
    return focused_;
  }
  // Holds the creating thread (the main thread) this long before answering.
  void delay_create(std::chrono::milliseconds d) {
    set([&] { create_delay_ = d; });
  }

  std::vector<std::string> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  bool wait_calls(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mutex_);
    return cv_.wait_for(lk, limit, [&] { return calls_.size() >= n; });
  }

  Result<void> record(const std::string& call, std::string_view kind) {
    std::lock_guard g(mutex_);
    calls_.push_back(call);
    cv_.notify_all();
    if (!step_refused_.empty() && (call == step_refused_ || kind == step_refused_)) return err(step_refusal_);
    return {};
  }
  Result<void> on_create() {
    std::chrono::milliseconds delay;
    {
      std::lock_guard g(mutex_);
      delay = create_delay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard g(mutex_);
    calls_.push_back("create");
    cv_.notify_all();
    if (create_refusal_) return err(*create_refusal_);
    return {};
  }

 private:
  template <class F>
  void set(F&& f) {
    std::lock_guard g(mutex_);
    f();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::optional<std::string> create_refusal_;
  std::string step_refused_, step_refusal_;
  std::chrono::milliseconds create_delay_{0};
  platform::input::WindowClass focused_;
};

class FakeSynthesizer : public platform::input::InputSynthesizer {
 public:
  explicit FakeSynthesizer(std::shared_ptr<SynthScript> s) : script_(std::move(s)) {}
  ~FakeSynthesizer() override { (void)script_->record("destroy", "destroy"); }
  Result<void> type_text(std::string_view utf8) override {
    return script_->record("type " + std::string(utf8), "type");
  }
  Result<void> press(Key k) override { return script_->record("press " + name(k), "press"); }
  Result<void> release(Key k) override { return script_->record("release " + name(k), "release"); }
  Result<void> click(Key k) override { return script_->record("click " + name(k), "click"); }
  platform::input::WindowClass focused_class() override { return script_->focused(); }

 private:
  static std::string name(Key k) {
    switch (k) {
      case Key::Control: return "Control";
      case Key::Shift: return "Shift";
      case Key::Insert: return "Insert";
      case Key::V: break;
    }
    return "V";
  }
  std::shared_ptr<SynthScript> script_;
};

inline platform::input::SynthesizerFactory fake_factory(std::shared_ptr<SynthScript> script) {
  return [script]() -> Result<std::unique_ptr<platform::input::InputSynthesizer>> {
    if (auto r = script->on_create(); !r) return err(r.error());
    return std::unique_ptr<platform::input::InputSynthesizer>(std::make_unique<FakeSynthesizer>(script));
  };
}

// A transcription service whose answer the test sets; it keeps every request.
class TranscriptionServer {
 public:
  void answer_text(const std::string& text) {
    set(testing::http_reply("HTTP/1.1 200 OK", nlohmann::json{{"text", text}}.dump()));
  }
  void answer(std::string bytes) { set(std::move(bytes)); }
  std::string base() const { return server_.base(); }
  std::vector<testing::RawRequest> requests() const { return server_.requests(); }

 private:
  void set(std::string bytes) {
    std::lock_guard g(mutex_);
    reply_ = std::move(bytes);
  }
  std::mutex mutex_;
  std::string reply_ = testing::http_reply("HTTP/1.1 200 OK", R"({"text":""})");
  testing::RawServer server_{[this](testing::RawConnection& c, const testing::RawRequest&) {
    std::string bytes;
    {
      std::lock_guard g(mutex_);
      bytes = reply_;
    }
    c.write(bytes);
  }};
};

// The headless shell with AppState, the fake synthesizer and recognition pointed at `service`.
// Dictation threads are detached and hold the handle, so the destructor first lets them end.
class EngineShell : public shell::HeadlessShell {
 public:
  EngineShell(const std::filesystem::path& dir, const std::string& service) : HeadlessShell(dir) {
    manage<store::AppState>(store::new_app_state());
    manage<engine::DictationSession>(engine::new_dictation_session());
    manage<platform::input::SynthesizerFactory>(
        std::make_shared<platform::input::SynthesizerFactory>(fake_factory(synth)));
    auto& s = app_state();
    s.transcribe.set({.enabled = true, .endpoint = service, .model = "thonburian", .apiKey = ""});
    auto polish = store::default_polish_settings();
    polish.mode = store::PolishMode::Off;
    s.polish.set(polish);
  }
  ~EngineShell() override { settle(); }

  store::AppState& app_state() { return state<store::AppState>(); }
  engine::DictationSession& session() { return state<engine::DictationSession>(); }

  // (event, payload) of every dictation and delivery event that reached "main", in order.
  std::vector<std::pair<std::string, std::string>> main_events() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : events())
      if (e.target == "main") out.emplace_back(e.event, e.payload);
    return out;
  }
  // Waits for the n-th "idle" of "main" since the start (or the last clear_events()).
  bool wait_idle(size_t n = 1, std::chrono::milliseconds limit = 30s) {
    return wait_for(
        [&](const std::vector<shell::EmittedEvent>& evs) {
          size_t idle = 0;
          for (const auto& e : evs)
            if (e.target == "main" && e.event == "dictation:state" && e.payload == "\"idle\"") ++idle;
          return idle >= n;
        },
        limit);
  }
  void settle() { test::settle(*this); }

  std::shared_ptr<SynthScript> synth = std::make_shared<SynthScript>();
};

// Mono 16-bit PCM of a WAV file, as floats.
inline std::vector<float> read_wav_samples(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  std::vector<float> out;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<int16_t>(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8);
        out.push_back(static_cast<float>(v) / 32767.0f);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

inline std::filesystem::path testdata(const char* name) {
  const char* dir = std::getenv("VELTO_TESTDATA");
  return std::filesystem::path(dir ? dir : ".") / name;
}

}  // namespace velto::test
