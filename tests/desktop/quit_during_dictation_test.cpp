// Quitting the real program at random moments of a dictation, through the tray, the page's exit
// and the signals that end a program: each quit ends the process with code 0 at once, leaves every
// data file whole and nothing of the tray in the temporary folder. The program with a console into
// its pages ends by returning from main (and under AddressSanitizer, every road passes the leak
// check of a process's normal end). bench/app/quit_bench runs the tray and page rounds a hundred
// times.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>

#include "desktop/quit_rounds.h"

namespace {

using namespace std::chrono_literals;
using velto::test::QuitRig;
using velto::test::QuitRoad;
using velto::test::QuitRound;
using velto::test::Service;

// Far below the time limits of the requests a quit may find waiting (the recognition's 120 s,
// the update check's 30 s, a download's 60 s without data), far above a quit's own work.
constexpr auto kPromptQuit = 20s;

TEST(DesktopQuit, AQuitDuringOrJustAfterADictationEndsWithZeroAndKeepsTheFiles) {
  QuitRig rig(VELTO_PROGRAM, VELTO_PAGE_PROBE);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 3000);
  const QuitRoad roads[] = {QuitRoad::Tray, QuitRoad::Page};
  const Service services[] = {Service::Refusing, Service::Silent};
  for (int i = 0; i < 10; ++i) {
    const QuitRound round{roads[i % 2], services[(i / 2) % 2], std::chrono::milliseconds(moment(random))};
    const auto outcome = rig.run(round);
    EXPECT_EQ(outcome.exit_code, std::optional<int>(0)) << "round " << i << " (seed " << seed << ")";
    EXPECT_TRUE(outcome.ok()) << "round " << i << " by " << (round.road == QuitRoad::Tray ? "tray" : "page") << ", "
                              << round.after_release.count() << " ms after the release (seed " << seed
                              << "): " << outcome.failure;
    EXPECT_LT(outcome.quit_to_exit, kPromptQuit) << "round " << i << " (seed " << seed << ")";
  }
}

// The page's exit at idle, and while a model download and an update check wait on a service that
// never answers: the process returns from main with 0, without waiting for the requests' limits.
TEST(DesktopQuit, AQuitWithRequestsWaitingOrAtIdleReturnsFromMainPromptly) {
  QuitRig rig(VELTO_PROGRAM, VELTO_PAGE_PROBE);
  for (const bool waiting : {false, true}) {
    QuitRound round{QuitRoad::Page, Service::Silent, 0ms, /*dictation=*/false};
    round.requests_waiting = waiting;
    const auto outcome = rig.run(round);
    const char* which = waiting ? "with requests waiting" : "at idle";
    EXPECT_EQ(outcome.exit_code, std::optional<int>(0)) << which;
    EXPECT_TRUE(outcome.ok()) << which << ": " << outcome.failure;
    EXPECT_LT(outcome.quit_to_exit, kPromptQuit) << which;
  }
}

// A logout's SIGHUP, a stop's SIGTERM and Ctrl+C's SIGINT end the program as "Quit Velto" does.
TEST(DesktopQuit, ASignalToEndQuitsAsTheTrayDoes) {
  QuitRig rig(VELTO_PROGRAM, VELTO_PAGE_PROBE);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 3000);
  struct Case {
    int signal;
    bool dictation;
  };
  for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGINT, false}}) {
    QuitRound round{QuitRoad::Signal, Service::Silent, std::chrono::milliseconds(moment(random)), c.dictation};
    round.signal = c.signal;
    const auto outcome = rig.run(round);
    EXPECT_EQ(outcome.exit_code, std::optional<int>(0)) << strsignal(c.signal) << " (seed " << seed << ")";
    EXPECT_TRUE(outcome.ok()) << strsignal(c.signal) << ", " << round.after_release.count()
                              << " ms after the release (seed " << seed << "): " << outcome.failure;
  }
}

}  // namespace
