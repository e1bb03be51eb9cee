// The dictation state machine with the headless shell: races, the overlay's hide, the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "engine/dictation_session.h"
#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "hotkey_test_support.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using shell::ShortcutEdge;
using test::quoted;
using Shell = test::DictationShell<>;

// Fixture that installs on_global_shortcut as the shell's shortcut handler and registers Alt+Space
// in SetUp, so every test below starts with the hotkey live and the session idle.
class Dictation : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.shortcuts().set_handler(&on_global_shortcut);
    apply_hotkey(shell, "Alt+Space");
  }
  // Goes through the shortcut facility, unlike the race test, which calls the handler directly to
  // skip the facility's lock.
  void fire(ShortcutEdge e) { shell.shortcuts().fire(shell::Shortcut::alt_space(), e); }
  Shell shell;
};

// A fresh session sits at Idle with the capture-stop flag, the recorder and the recording start
// time all unset.
TEST(DictationSession, StartsIdleWithItsHandOverCellsEmpty) {
  auto s = new_dictation_session();
  EXPECT_EQ(s->phase.get(), DictationState::Idle);
  EXPECT_FALSE(s->capture_stop.get().has_value());
  EXPECT_FALSE(s->recorder.get().has_value());
  EXPECT_FALSE(s->recording_started.get().has_value());
  const char* names[] = {"idle", "listening", "transcribing", "polishing", "done", "error"};
  // Relies on the enum's values 0 to 5 running idle, listening, transcribing, polishing, done,
  // error in that order.
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(dictation_state_name(static_cast<DictationState>(i)), names[i]);
}

// Each round releases two presses and two releases at once on four threads, then drives the
// machine back to idle and checks the accumulated events for doubled starts or stops.
TEST_F(Dictation, PressesAndReleasesRacingOnFourThreadsNeverStartOrStopOneDictationTwice) {
  constexpr int kRounds = 200;
  const auto hotkey = shell::Shortcut::alt_space();
  auto& phase = shell.session().phase;
  auto count_in = [](const std::vector<shell::EmittedEvent>& evs, const char* name) {
    return std::count_if(evs.begin(), evs.end(), [&](const shell::EmittedEvent& e) {
      return e.event == "dictation:state" && e.target == "main" && e.payload == quoted(name);
    });
  };
  auto count = [&](const char* name) { return count_in(shell.events(), name); };
  for (int round = 0; round < kRounds; ++round) {
    // A barrier of four makes every thread reach the handler together, so the edges race on the
    // phase.
    std::barrier start(4);
    std::vector<std::thread> threads;
    for (ShortcutEdge e :
         {ShortcutEdge::Pressed, ShortcutEdge::Released, ShortcutEdge::Pressed, ShortcutEdge::Released})
      threads.emplace_back([&, e] {
        start.arrive_and_wait();
        // Straight into the handler: the race is on the phase, not on the facility's lock.
        on_global_shortcut(shell, hotkey, e);
      });
    for (auto& t : threads) t.join();
    // End whatever is still listening, as the user's next release would, and let it reach idle.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    // A press that won the race after the releases leaves the machine listening; one release per
    // poll ends it, and the 30 s limit keeps a stuck machine from hanging the test.
    while (phase.get() != DictationState::Idle && std::chrono::steady_clock::now() < limit) {
      if (phase.get() == DictationState::Listening) on_global_shortcut(shell, hotkey, ShortcutEdge::Released);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(phase.get(), DictationState::Idle) << "round " << round;
    // A second press of the round may start a new dictation once the first is back at idle.
    ASSERT_TRUE(shell.wait_for(
        [&](const std::vector<shell::EmittedEvent>& evs) {
          // Events are never cleared between rounds, so this waits until every transcribing seen
          // so far has been followed by its idle.
          return count_in(evs, "idle") == count_in(evs, "transcribing");
        },
        30s));
    // The counts are cumulative over all rounds; equal counts mean no dictation started without
    // being stopped.
    const auto started = count("listening"), stopped = count("transcribing");
    ASSERT_EQ(started, stopped) << "round " << round;
    // Each round adds at least one dictation and at most two, one per press: after round 0 the
    // count is 1 or 2, after round 4 it is 5 to 10.
    ASSERT_GE(started, round + 1) << "round " << round;
    ASSERT_LE(started, 2 * (round + 1)) << "round " << round;
  }
}

TEST_F(Dictation, TheOverlayIsHidden240MsAfterIdleUnlessANewDictationHasBegun) {
  struct Case {
    const char* name;
    bool press_again;
    bool visible_after;
  };
  // The second case presses again right after idle; the new dictation must keep the overlay shown
  // past the pending hide.
  const Case cases[] = {{"no new dictation", false, false}, {"new dictation within 240 ms", true, true}};
  auto overlay = shell.headless_window("overlay");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.clear_events();
    fire(ShortcutEdge::Pressed);
    fire(ShortcutEdge::Released);
    ASSERT_EQ(shell.wait_states(3).size(), 3u);  // listening, transcribing, idle
    // The hide's 240 ms are reckoned from the time of the last state event, the idle.
    const auto idle_at = shell.events_named("dictation:state").back().at;
    shell.drain_main_thread();  // the start's show request has been carried out
    if (c.press_again) fire(ShortcutEdge::Pressed);
    // The hide that is due comes whenever the machine gets to it; one that must not come is
    // watched for a second, well past its 240 ms.
    for (auto until = idle_at + (c.visible_after ? 1s : 30s);
         std::chrono::steady_clock::now() < until && overlay->visible() != c.visible_after;)
      std::this_thread::sleep_for(10ms);
    // When the overlay should stay shown, the loop above can end at once; sleeping to one second
    // past idle gives a wrong hide the time to happen.
    if (c.visible_after) std::this_thread::sleep_until(idle_at + 1s);
    // Runs any hide that was queued for the main thread before the overlay is looked at.
    shell.drain_main_thread();
    EXPECT_EQ(overlay->visible(), c.visible_after);
    // Ends the second case's dictation, and settle lets it finish before the next case clears the
    // events.
    if (c.press_again) fire(ShortcutEdge::Released);
    shell.settle();
  }
}

TEST_F(Dictation, TheRecordingIsTimedFromJustAfterTheListeningEvents) {
  fire(ShortcutEdge::Pressed);
  // The press alone has set the start time, before any release.
  const auto started = shell.session().recording_started.get();
  ASSERT_TRUE(started.has_value());
  const auto listening = shell.events_named("dictation:state");
  ASSERT_EQ(listening.size(), 2u);
  EXPECT_EQ(listening[1].target, "main");
  // The start is taken no earlier than the listening event sent to main, which comes after the one
  // sent to the overlay.
  EXPECT_GE(*started, listening[1].at);
  fire(ShortcutEdge::Released);
  ASSERT_EQ(shell.wait_states(3).size(), 3u);

  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  // Without a start time the duration is 0.
  EXPECT_EQ(recording_duration(std::nullopt, t0), 0.0);
  EXPECT_DOUBLE_EQ(recording_duration(t0, t0 + 1500ms), 1.5);
  // The extra nanosecond shows the seconds keep nanosecond resolution.
  EXPECT_DOUBLE_EQ(recording_duration(t0, t0 + 2s + 1ns), 2.000000001);
}

TEST_F(Dictation, AfterADictationTheHandOverCellsAreEmpty) {
  fire(ShortcutEdge::Pressed);
  auto& st = shell.session();
  // The flag is copied out before the release so the test can still check it once the cell is
  // emptied.
  auto flag = st.capture_stop.get();
  ASSERT_TRUE(flag.has_value());
  EXPECT_TRUE(st.recorder.get().has_value());
  fire(ShortcutEdge::Released);
  ASSERT_EQ(shell.wait_states(3).size(), 3u);
  EXPECT_TRUE((*flag)->load()) << "the capture was not told to stop";
  EXPECT_FALSE(st.capture_stop.get().has_value());
  EXPECT_FALSE(st.recorder.get().has_value());
  EXPECT_FALSE(st.recording_started.get().has_value());
}

TEST_F(Dictation, AStopFlagLeftFromAnEndedDictationIsRaisedByTheNextStart) {
  // As left behind when a stop ran between a start's phase change and its filling of the cell.
  auto stale = platform::audio::new_stop_flag();
  // Plants a flag that no running capture owns, as a stop racing a start could leave it.
  shell.session().capture_stop.set(stale);
  fire(ShortcutEdge::Pressed);
  EXPECT_TRUE(stale->load()) << "a capture no dictation owns would run on";
  auto current = shell.session().capture_stop.get();
  ASSERT_TRUE(current.has_value());
  // The start puts a fresh, unraised flag in the cell in place of the stale one.
  EXPECT_NE(*current, stale);
  EXPECT_FALSE((*current)->load());
  fire(ShortcutEdge::Released);
  ASSERT_EQ(shell.wait_states(3).size(), 3u);
}

TEST_F(Dictation, EventsGoToTheOverlayThenToMainWithTheirPayloads) {
  struct Case {
    std::function<void()> emit;
    const char* event;
    std::string payload;
  };
  // Covers every state name, quotes and a line feed escaped in the text, empty text, the largest
  // 64-bit word count, and text ending in a cut character.
  const std::vector<Case> cases = {
      {[&] { emit_dictation_state(shell, DictationState::Idle); }, "dictation:state", quoted("idle")},
      {[&] { emit_dictation_state(shell, DictationState::Listening); }, "dictation:state", quoted("listening")},
      {[&] { emit_dictation_state(shell, DictationState::Transcribing); }, "dictation:state", quoted("transcribing")},
      {[&] { emit_dictation_state(shell, DictationState::Polishing); }, "dictation:state", quoted("polishing")},
      {[&] { emit_dictation_state(shell, DictationState::Done); }, "dictation:state", quoted("done")},
      {[&] { emit_dictation_state(shell, DictationState::Error); }, "dictation:state", quoted("error")},
      {[&] { emit_dictation_result(shell, "Grüß \"dich\"\n", 2); }, "dictation:result",
       R"({"text":"Grüß \"dich\"\n","words":2})"},
      {[&] { emit_dictation_result(shell, "", 0); }, "dictation:result", R"({"text":"","words":0})"},
      {[&] { emit_dictation_result(shell, "x", 18446744073709551615ull); }, "dictation:result",
       R"({"text":"x","words":18446744073709551615})"},
      // A recognizer may cut a character in half; the payload stays valid JSON.
      {[&] { emit_dictation_result(shell, "ab\xE0\xB8", 1); }, "dictation:result",
       "{\"text\":\"ab\xEF\xBF\xBD\",\"words\":1}"},
      {[&] { emit_dictation_error(shell, "status: 500 Internal Server Error"); }, "dictation:error",
       R"({"message":"status: 500 Internal Server Error"})"},
  };
  for (const auto& c : cases) {
    shell.clear_events();
    c.emit();
    const auto evs = shell.events();
    // Each emission makes exactly two events, one per window, carrying the same event name and
    // payload.
    ASSERT_EQ(evs.size(), 2u) << c.payload;
    EXPECT_EQ(evs[0].target, "overlay");
    EXPECT_EQ(evs[1].target, "main");
    for (const auto& e : evs) {
      EXPECT_EQ(e.event, c.event);
      EXPECT_EQ(e.payload, c.payload);
    }
  }
}

// A shell on which sending to one window fails, as when that window does not exist.
class OneWindowMissing : public shell::HeadlessShell {
 public:
  explicit OneWindowMissing(std::string missing) : missing_(std::move(missing)) {}
  // Fails only for the window named at construction and passes every other send on to the headless
  // shell, which records it.
  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload) override {
    if (label == missing_) return err("window not found: " + missing_);
    return HeadlessShell::emit_to(label, event, std::move(payload));
  }

 private:
  std::string missing_;
};

// Whichever of the two windows is missing, each of the three emissions still lands once on the
// other window, so a failed send does not stop the next one.
TEST(DictationEvents, AFailedEmissionToOneWindowStillReachesTheOther) {
  for (const char* missing : {"overlay", "main"}) {
    SCOPED_TRACE(missing);
    OneWindowMissing shell(missing);
    emit_dictation_state(shell, DictationState::Listening);
    emit_dictation_result(shell, "hi", 1);
    emit_dictation_error(shell, "boom");
    const auto evs = shell.events();
    ASSERT_EQ(evs.size(), 3u);
    for (const auto& e : evs) EXPECT_NE(e.target, missing);
  }
}

}  // namespace
}  // namespace velto::engine
