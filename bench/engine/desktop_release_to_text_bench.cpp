// From the release of the hotkey to the text present in another program's focused field, on a
// private desktop: the real shell, a 5 s recording from a PulseAudio microphone, the transcription
// service on loopback answering at once, clean-up off, the GTK clipboard and the X11 synthesizer
// pasting into the text target. The release is handed to the engine as the hotkey facility hands
// it (the facility's own 50 ms key poll comes before that). Printed: the total, the part beyond
// the fixed waits (60 ms before the samples are taken, 40 ms before the keystroke; target under
// 30 ms, and at most the delivery alone plus 5 ms), and, as the reference measured in the same run, the delivery alone
// (clipboard, 40 ms, Ctrl+V, the target fetching the text) beyond its own 40 ms, and the resampling and request alone,
// which together with it make up most of the rest. Before each delivery another program (the text target) copies a
// text, so each paste first saves a text-only clipboard of another owner; the save alone is printed too (target at most
// 5 ms).
//   tests/support/with-x.sh -- tests/support/with-pulse.sh -- build/<cfg>/bench/engine/desktop_release_to_text_bench
//   [ROUNDS]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "engine/desktop_road.h"
#include "engine/text_delivery.h"
#include "store/history.h"
#include "support/loopback.h"
#include "support/text_target_process.h"
#include "transcribe/remote_transcribe.h"
#include "transcribe/resample.h"

using namespace velto;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, worst = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

// Notes the moment the field first holds the text, watching from a thread of its own so the
// main loop keeps serving the target's clipboard request meanwhile.
class FieldWatch {
 public:
  FieldWatch(const test::TextTarget& target, std::string text)
      : thread_([this, &target, text = std::move(text)] {
          const auto limit = Clock::now() + 30s;
          while (!stop_ && Clock::now() < limit) {
            if (target.text() == text) {
              at_ = Clock::now();
              seen_ = true;
              return;
            }
            std::this_thread::sleep_for(200us);
          }
          stop_ = true;
        }) {}
  ~FieldWatch() {
    stop_ = true;
    thread_.join();
  }
  bool finished() const { return seen_ || stop_; }
  std::optional<Clock::time_point> at() const { return seen_ ? std::optional(at_) : std::nullopt; }

 private:
  std::atomic<bool> stop_{false}, seen_{false};
  Clock::time_point at_{};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("no_proxy", "127.0.0.1", 1);
  const std::string text = "hello there this is a test";

  testing::HttpServer service;
  service.server().Post("/v1/audio/transcriptions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"text":")" + text + R"("})", "application/json");
  });
  service.start();

  test::DesktopRoad road(service.base());
  if (auto r = road.start(); !r) {
    std::fprintf(stderr, "desktop: %s\n", r.error().c_str());
    return 1;
  }
  road.set_polish(store::PolishMode::Off);
  test::TextTarget target(VELTO_TEXT_TARGET);
  if (!target.start()) {
    std::fprintf(stderr, "text target: %s\n", target.failure().c_str());
    return 1;
  }
  shell::AppHandle& app = road.shell();
  const shell::Shortcut hotkey = road.app_state().hotkey.get();

  std::vector<float> speech(48000 * 5);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = 0.3f * static_cast<float>(std::sin(0.05 * double(i)));
  const auto remote = road.app_state().transcribe.get();

  // The target copies a text, and the clipboard says so before anything is pasted over it.
  const auto copy_before = [&] {
    if (!target.own_clipboard("copied before"))
      return std::fprintf(stderr, "copy: %s\n", target.failure().c_str()), false;
    if (road.until([&] { return app.clipboard().read_text() == "copied before"; }, 30s)) return true;
    return std::fprintf(stderr, "the target's copy never reached the clipboard\n"), false;
  };
  std::vector<double> totals, beyond, reference, request, saving, text_only;
  for (int r = 0; r < rounds; ++r) {
    const auto request_start = Clock::now();
    auto recognized = transcribe::transcribe_remote(remote, transcribe::resample_to_16k(speech, 48000), std::nullopt,
                                                    "", "");
    request.push_back(ms(Clock::now() - request_start));
    if (!recognized) return std::fprintf(stderr, "request failed: %s\n", recognized.error().c_str()), 1;

    // What a paste saves first: a text-only clipboard of another program, timed alone.
    if (!copy_before()) return 1;
    {
      auto start = Clock::now();
      auto saved = app.clipboard().save(shell::Selection::Clipboard);
      saving.push_back(ms(Clock::now() - start));
      if (!saved) return std::fprintf(stderr, "the target's clipboard could not be saved\n"), 1;
      // The reference for it: reading the text alone, what a paste saved before it kept every target.
      start = Clock::now();
      if (!app.clipboard().read_text()) return std::fprintf(stderr, "the target's text could not be read\n"), 1;
      text_only.push_back(ms(Clock::now() - start));
    }

    // The reference: the delivery alone, on the main thread as the pipeline hands it over.
    if (!copy_before()) return 1;
    if (!target.clear()) return std::fprintf(stderr, "clear: %s\n", target.failure().c_str()), 1;
    {
      FieldWatch watch(target, text);
      const auto start = Clock::now();
      std::optional<Result<void>> delivered;
      engine::inject_text(app, text, false, [&](Result<void> d) { delivered = std::move(d); });
      road.until([&] { return delivered && (!*delivered || watch.finished()); }, 40s);
      if (!delivered || !*delivered) {
        std::fprintf(stderr, "delivery failed: %s\n", delivered ? delivered->error().c_str() : "no outcome");
        return 1;
      }
      if (!watch.at()) {
        return std::fprintf(stderr, "the delivery did not arrive in round %d: \"%s\"\n", r, target.text().c_str()), 1;
      }
      reference.push_back(ms(*watch.at() - start) - 40.0);
    }
    road.hold(500ms);  // the clipboard restore behind

    if (!copy_before()) return 1;
    if (!target.clear()) return std::fprintf(stderr, "clear: %s\n", target.failure().c_str()), 1;
    engine::on_global_shortcut(app, hotkey, shell::ShortcutEdge::Pressed);
    road.hold(5s);
    FieldWatch watch(target, text);
    const auto released = Clock::now();
    std::thread([&app, hotkey] { engine::on_global_shortcut(app, hotkey, shell::ShortcutEdge::Released); }).join();
    road.until([&] { return watch.finished(); }, 40s);
    if (!watch.at())
      return std::fprintf(stderr, "no text in the field in round %d: \"%s\"\n", r, target.text().c_str()), 1;
    totals.push_back(ms(*watch.at() - released));
    beyond.push_back(totals.back() - 100.0);
    if (!road.until([&] { return road.session().phase.get() == engine::DictationState::Idle; }, 30s)) return 1;
    road.hold(500ms);
  }
  if (auto p = store::history_path(app)) std::filesystem::remove(*p);

  const Stats t = stats(totals), b = stats(beyond), ref = stats(reference), req = stats(request), sv = stats(saving),
              txt = stats(text_only);
  std::printf("release to text in the focused field, %d rounds, 5 s from the microphone, clean-up off\n", rounds);
  std::printf("  total            median %7.2f ms  worst %7.2f ms\n", t.median, t.worst);
  std::printf("  beyond 60+40 ms  median %7.2f ms  worst %7.2f ms  (target < 30 ms)\n", b.median, b.worst);
  std::printf("  reference: delivery alone beyond its 40 ms  median %7.2f ms  worst %7.2f ms\n", ref.median, ref.worst);
  std::printf("  beyond the waits minus the delivery alone (median): %.2f ms (target <= 5 ms: %s)\n",
              b.median - ref.median, b.median - ref.median <= 5.0 ? "met" : "NOT met");
  std::printf("  saving another program's text-only clipboard, every target  median %7.2f ms  worst %7.2f ms\n",
              sv.median, sv.worst);
  std::printf("  reference: reading its text alone                         median %7.2f ms  worst %7.2f ms\n",
              txt.median, txt.worst);
  std::printf("  every target beyond the text alone (median): %.2f ms (target <= 5 ms: %s)\n", sv.median - txt.median,
              sv.median - txt.median <= 5.0 ? "met" : "NOT met");
  std::printf("  resample + request alone (5 s at 48 kHz)    median %7.2f ms  worst %7.2f ms\n", req.median, req.worst);
  std::printf("  ratio beyond / reference (median): %.2f\n", ref.median > 0 ? b.median / ref.median : 0.0);
  return 0;
}
