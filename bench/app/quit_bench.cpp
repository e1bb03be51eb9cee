// Quits at random moments of dictations, beside quits of an idle program in the same run.
//
//   tests/support/with-x.sh tests/support/with-pulse.sh build/<cfg>/bench/app/quit_bench [ROUNDS] [SEED]
//
// Each round starts the program, holds the hotkey 1.2 s with the transcription service refusing
// connections or silent on loopback, and asks for the quit 0-3 s after the release, through the
// tray's "Quit Velto" or the page's exit, in turn (tests/desktop/quit_rounds.h). Every tenth round
// also quits an idle program the same way, the reference. Printed: how many rounds ended with
// exit code 0 and every data file readable, how many quits found the dictation's error already
// shown, and the median time from the quit to the end of the process beside the idle quits'.
// ROUNDS defaults to 100.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/median.h"
#include "desktop/quit_rounds.h"

namespace {

using velto::bench::median;
using velto::test::QuitOutcome;
using velto::test::QuitRig;
using velto::test::QuitRoad;
using velto::test::QuitRound;
using velto::test::Service;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 3000);
  std::printf("%d rounds, seed %u\n", rounds, seed);

  QuitRig rig(VELTO_PROGRAM, VELTO_PAGE_PROBE);
  const QuitRoad roads[] = {QuitRoad::Tray, QuitRoad::Page};
  const Service services[] = {Service::Refusing, Service::Silent};
  int clean = 0, exits_zero = 0, error_shown = 0, reference_clean = 0, reference_rounds = 0;
  std::vector<double> quit_ms, reference_ms;
  for (int i = 0; i < rounds; ++i) {
    const QuitRound round{roads[i % 2], services[(i / 2) % 2], std::chrono::milliseconds(moment(random))};
    const QuitOutcome o = rig.run(round);
    exits_zero += o.exit_code == 0;
    clean += o.ok();
    error_shown += o.error_shown;
    if (o.exit_code) quit_ms.push_back(double(o.quit_to_exit.count()));
    if (!o.ok())
      std::printf("round %d (%s, %s, %lld ms after the release): %s\n", i, i % 2 ? "page" : "tray",
                  (i / 2) % 2 ? "silent service" : "refusing service", (long long)round.after_release.count(),
                  o.failure.c_str());
    if (i % 10 == 0) {
      QuitRound idle = round;
      idle.dictation = false;
      const QuitOutcome r = rig.run(idle);
      ++reference_rounds;
      reference_clean += r.ok();
      if (r.exit_code) reference_ms.push_back(double(r.quit_to_exit.count()));
      if (!r.ok()) std::printf("idle round %d: %s\n", i, r.failure.c_str());
    }
    std::fflush(stdout);
  }
  const double q = median(quit_ms), ref = median(reference_ms);
  std::printf("quits during or just after a dictation: exit code 0 in %d of %d; exit 0 with every data file "
              "readable in %d of %d\n",
              exits_zero, rounds, clean, rounds);
  std::printf("  the dictation had already failed and shown its error in %d of them\n", error_shown);
  std::printf("  quit to process end: median %.0f ms; idle program: median %.0f ms (%d of %d clean); ratio %.2f\n", q,
              ref, reference_clean, reference_rounds, ref > 0 ? q / ref : 0.0);
  return clean == rounds && reference_clean == reference_rounds ? 0 : 1;
}
