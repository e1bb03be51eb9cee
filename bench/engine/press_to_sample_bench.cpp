// From the press of the hotkey to the first sample in the dictation's recording, over many
// presses on a virtual microphone, against a capture started straight on the audio layer (no
// hotkey handler, no events) measured in the same run. Target: median under 50 ms.
//   tests/support/with-pulse.sh build/<cfg>/bench/engine/press_to_sample_bench [PRESSES]
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "audio/capture.h"
#include "bench_shell.h"
#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"

using namespace velto;
using namespace velto::bench;

namespace {

// Waits for the first sample in the buffer; none after 5 s.
std::optional<Clock::time_point> first_sample(const platform::audio::Recorder& rec) {
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end) {
    {
      std::lock_guard g(rec.buffer->mutex);
      if (!rec.buffer->samples.empty()) return Clock::now();
    }
    std::this_thread::sleep_for(200us);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  setenv("no_proxy", "127.0.0.1", 1);
  testing::HttpServer service;  // recognizes nothing, at once: every dictation takes the empty road
  service.server().Post("/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"text":""})", "application/json");
  });
  service.start();

  BenchDir dir;
  BenchShell shell(dir.path(), service.base());
  shell.shortcuts().set_handler(&engine::on_global_shortcut);
  engine::apply_hotkey(shell, "Alt+Space");
  const auto hotkey = shell::Shortcut::alt_space();

  std::vector<double> engine_ms, reference_ms;
  for (int i = 0; i < presses; ++i) {
    // Reference: the capture thread alone.
    {
      auto stop = platform::audio::new_stop_flag();
      auto rec = platform::audio::new_recorder();
      const auto start = Clock::now();
      std::thread t(audio::capture_thread, audio::CaptureJob{&shell, stop, rec, "default"});
      auto at = first_sample(rec);
      stop->store(true);
      t.join();
      if (!at) {
        std::fprintf(stderr, "no audio from the microphone (is a sound server running?)\n");
        return 1;
      }
      reference_ms.push_back(ms(*at - start));
    }

    const auto pressed = Clock::now();
    shell.shortcuts().fire(hotkey, shell::ShortcutEdge::Pressed);
    auto rec = shell.state<engine::DictationSession>().recorder.get();
    auto at = rec ? first_sample(*rec) : std::nullopt;
    shell.shortcuts().fire(hotkey, shell::ShortcutEdge::Released);
    if (!at) {
      std::fprintf(stderr, "no sample after press %d\n", i);
      return 1;
    }
    engine_ms.push_back(ms(*at - pressed));
    if (!shell.wait_idle(30s)) return 1;
  }
  const Stats e = stats(engine_ms), r = stats(reference_ms);
  std::printf("press to first recorded sample, %d presses\n", presses);
  std::printf("  engine     median %7.2f ms  worst %7.2f ms  (target median < 50 ms)\n", e.median, e.worst);
  std::printf("  reference  median %7.2f ms  worst %7.2f ms  (capture thread alone)\n", r.median, r.worst);
  std::printf("  ratio engine / reference (median): %.2f\n", e.median / r.median);
  return 0;
}
