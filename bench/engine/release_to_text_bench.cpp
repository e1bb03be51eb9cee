// From the release of the hotkey to the paste keystroke, for a 5 s recording at 48 kHz, with the
// transcription service on loopback answering at once and clean-up off. Printed: the total, the
// part beyond the fixed waits (60 ms before the samples are taken, 40 ms before the keystroke;
// target under 30 ms), and that part against the bare transcription request measured in the same
// run (resampling included), which is most of it.
//   build/<cfg>/bench/engine/release_to_text_bench [ROUNDS]
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench_shell.h"
#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "transcribe/remote_transcribe.h"
#include "transcribe/resample.h"

using namespace velto;
using namespace velto::bench;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/velto-no-sound", 1);  // the recording is put in by hand

  testing::HttpServer service;
  service.server().Post("/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"text":"hello there this is a test"})", "application/json");
  });
  service.start();

  std::vector<float> speech(48000 * 5);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = 0.3f * static_cast<float>(std::sin(0.05 * double(i)));

  BenchDir dir;
  BenchShell shell(dir.path(), service.base());
  shell.shortcuts().set_handler(&engine::on_global_shortcut);
  engine::apply_hotkey(shell, "Alt+Space");
  const auto hotkey = shell::Shortcut::alt_space();
  const auto remote = shell.state<store::AppState>().transcribe.get();

  std::vector<double> totals, beyond, reference;
  for (int r = 0; r < rounds; ++r) {
    // The reference: resampling and the request alone.
    const auto ref_start = Clock::now();
    auto pcm = transcribe::resample_to_16k(speech, 48000);
    auto text = transcribe::transcribe_remote(remote, pcm, std::nullopt, "", "");
    reference.push_back(ms(Clock::now() - ref_start));
    if (!text) {
      std::fprintf(stderr, "reference request failed: %s\n", text.error().c_str());
      return 1;
    }

    shell.delivered->reset();
    shell.shortcuts().fire(hotkey, shell::ShortcutEdge::Pressed);
    auto recorder = shell.state<engine::DictationSession>().recorder.get();
    {
      std::lock_guard g(recorder->buffer->mutex);
      recorder->buffer->samples = speech;
    }
    recorder->sample_rate->store(48000);
    const auto released = Clock::now();
    shell.shortcuts().fire(hotkey, shell::ShortcutEdge::Released);
    auto at = shell.delivered->wait(10s);
    if (!at) {
      std::fprintf(stderr, "no delivery in round %d\n", r);
      return 1;
    }
    totals.push_back(ms(*at - released));
    beyond.push_back(totals.back() - 100.0);
    if (!shell.wait_idle(30s)) return 1;
  }
  const Stats t = stats(totals), b = stats(beyond), ref = stats(reference);
  std::printf("release to paste keystroke, %d rounds, 5 s at 48 kHz, clean-up off\n", rounds);
  std::printf("  total            median %7.2f ms  worst %7.2f ms\n", t.median, t.worst);
  std::printf("  beyond 60+40 ms  median %7.2f ms  worst %7.2f ms  (target < 30 ms)\n", b.median, b.worst);
  std::printf("  reference: resample + request alone  median %7.2f ms  worst %7.2f ms\n", ref.median, ref.worst);
  std::printf("  ratio beyond / reference (median): %.2f\n", b.median / ref.median);
  return 0;
}
