// Dictation by the real hotkey: the X11 facility, xdotool key events, the state machine and
// hotkey registration together.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "hotkey_test_support.h"
#include "shell/x11/x11_global_shortcuts.h"
#include "support/temp_folder.h"
#include "support/x_session.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using test::quoted;
using test::xdo;

class FacilityShell : public shell::HeadlessShell {
 public:
  // x11 is constructed after the HeadlessShell base, so the shell it is given is already built.
  explicit FacilityShell(std::filesystem::path data_dir) : HeadlessShell(std::move(data_dir)), x11(*this) {}
  // Shortcut registrations made through the shell go to the X11 facility.
  shell::GlobalShortcuts& global_shortcut() override { return x11; }
  shell::X11GlobalShortcuts x11;
};
using Shell = test::DictationShell<FacilityShell>;

// The three states "main" sees in one dictation that records nothing, each quoted as it arrives.
const std::vector<std::string> kWholeDictation = {quoted("listening"), quoted("transcribing"), quoted("idle")};

// xdotool key sequences of a tap (well under 50 ms) of each hotkey used here.
const char* tap(const std::string& hotkey) {
  // An unknown hotkey records a test failure and returns an empty sequence.
  if (hotkey == "Alt+Space") return "keydown alt+space keyup space keyup alt";
  if (hotkey == "Control+Shift+D") return "keydown ctrl+shift+d keyup d keyup shift keyup ctrl";
  ADD_FAILURE() << "no key sequence for " << hotkey;
  return "";
}

class HotkeyDictation : public ::testing::Test {
 protected:
  // Shortcut events from the facility reach the dictation state machine through
  // on_global_shortcut.
  void SetUp() override { shell.x11.set_handler(&on_global_shortcut); }
  // Applies the text as the settings would, capturing the diagnostic lines.
  std::string apply(const char* text) {
    ::testing::internal::CaptureStderr();
    apply_hotkey(shell, text);
    return ::testing::internal::GetCapturedStderr();
  }
  // States that "main" sees for one tap of the hotkey, after the dictation settled.
  std::vector<std::string> states_of_tap(const std::string& hotkey) {
    shell.clear_events();
    xdo(tap(hotkey));
    // Waits for all three states, then settles, so the next tap starts from idle with nothing
    // still running.
    shell.wait_states(3);
    shell.settle();
    return shell.states();
  }
  // Whether one tap of the hotkey started nothing: nothing at all within 600 ms counts as
  // ignored, as press to event takes well under 10 ms.
  bool tap_is_ignored(const std::string& hotkey) {
    shell.clear_events();
    xdo(tap(hotkey));
    // Nothing within 600 ms counts as ignored; a tap that did start something is run to its end so
    // the next check starts from idle.
    if (shell.wait_states(1, 600ms).empty()) return true;
    shell.wait_states(3);
    shell.settle();
    return false;
  }
  // A page's call of one of the program's commands, run on the main thread as the shell does:
  // whether it succeeded, and the answer's JSON or the error text.
  std::pair<bool, std::string> command(const char* name, nlohmann::json args = nlohmann::json::object()) {
    auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answered->get_future();
    auto call = std::make_shared<shell::Invocation>();
    call->window = "main";
    call->command = name;
    call->args = std::move(args);
    // The reply fulfills the promise, and it is the only way this call gets an answer.
    call->reply = shell::Reply([answered](bool ok, std::string json) { answered->set_value({ok, std::move(json)}); });
    // invoke_handler runs on the main thread, as a page's call does, and must find the command.
    EXPECT_TRUE(shell.run_on_main_thread([this, call] { EXPECT_TRUE(app::invoke_handler(shell, *call)); }).ok());
    // A missing answer gives {false, "no answer"} rather than blocking the test.
    if (future.wait_for(30s) != std::future_status::ready) return {false, "no answer"};
    return future.get();
  }
  velto::testing::TempFolder data;
  Shell shell{data.path()};
};

TEST_F(HotkeyDictation, PushToTalkPressAndReleaseGiveListeningThenTranscribing) {
  struct Case {
    const char* name;
    const char* down;
    std::chrono::milliseconds hold;
    const char* up;
  };
  // The tap has its releases inside down and no up step; the held case stops at the key press and
  // releases after 300 ms.
  const Case cases[] = {
      {"tap shorter than 50 ms", "keydown alt+space keyup space keyup alt", 0ms, nullptr},
      {"held for 300 ms", "keydown alt+space", 300ms, "keyup space keyup alt"},
  };
  ASSERT_EQ(apply("Alt+Space"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.clear_events();
    xdo(c.down);
    if (c.up) {
      EXPECT_EQ(shell.wait_states(1), std::vector<std::string>{quoted("listening")});
      std::this_thread::sleep_for(c.hold);
      // While the key is still down the list holds "listening" alone.
      EXPECT_EQ(shell.states().size(), 1u) << "stopped while the key was down";
      xdo(c.up);
    }
    EXPECT_EQ(shell.wait_states(3), kWholeDictation);
    shell.settle();
    EXPECT_EQ(shell.states(), kWholeDictation);
  }
}

TEST_F(HotkeyDictation, ToggleStartsWithOnePressAndStopsWithTheNextReleasesChangeNothing) {
  ASSERT_EQ(apply("Alt+Space"), "");
  // In toggle mode a release does not stop the dictation; only the next press does.
  shell.app_state().toggle_mode.set(true);
  xdo("keydown alt+space");
  EXPECT_EQ(shell.wait_states(1), std::vector<std::string>{quoted("listening")});
  xdo("keyup space keyup alt");
  // The release is already sent; 300 ms gives it time to reach the state machine.
  std::this_thread::sleep_for(300ms);  // a window in which a release must change nothing
  EXPECT_EQ(shell.states(), std::vector<std::string>{quoted("listening")}) << "a release stopped it";
  EXPECT_EQ(shell.session().phase.get(), DictationState::Listening);
  // The second tap's press stops the dictation, which ends in idle.
  xdo(tap("Alt+Space"));
  EXPECT_EQ(shell.wait_states(3), kWholeDictation);
}

TEST_F(HotkeyDictation, ToggleStopsOnAQuickSecondTap) {
  struct Case {
    unsigned hold_ms, gap_ms;
  };
  // Each pair is hold and gap in ms, down to a 5 ms gap between the two taps.
  const Case cases[] = {{10, 10}, {50, 30}, {60, 20}, {30, 5}};
  constexpr int kRounds = 3;
  ASSERT_EQ(apply("Alt+Space"), "");
  shell.app_state().toggle_mode.set(true);
  test::ProbeClient keys;
  for (const auto& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("hold " + std::to_string(c.hold_ms) + " ms, gap " + std::to_string(c.gap_ms) + " ms, round " +
                   std::to_string(round));
      shell.clear_events();
      // Two taps of Alt_L and space, with the hold and gap from the trace, sent by a separate
      // client.
      keys.taps({XK_Alt_L, XK_space}, 2, c.hold_ms, c.gap_ms);
      // Start and stop: the empty recording goes back to idle.
      ASSERT_EQ(shell.wait_states(3), kWholeDictation) << "the second tap did not stop the dictation";
      shell.settle();
      EXPECT_EQ(shell.states(), kWholeDictation);
      EXPECT_EQ(shell.session().phase.get(), DictationState::Idle);
    }
  }
}

TEST_F(HotkeyDictation, PressesInTheLaterPhasesAreIgnoredWithTheirReleases) {
  struct Case {
    bool toggle;
    DictationState phase;
  };
  // Push-to-talk also covers Done and Error; toggle covers Transcribing and Polishing only.
  const Case cases[] = {
      {false, DictationState::Transcribing}, {false, DictationState::Polishing},   {false, DictationState::Done},
      {false, DictationState::Error},        {true, DictationState::Transcribing}, {true, DictationState::Polishing},
  };
  ASSERT_EQ(apply("Alt+Space"), "");
  auto& st = shell.app_state();
  auto& session = shell.session();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toggle ? "toggle, " : "push-to-talk, ") + dictation_state_name(c.phase));
    st.toggle_mode.set(c.toggle);
    // The phase is set directly, without a real dictation, so the tap meets that phase.
    session.phase.set(c.phase);
    EXPECT_TRUE(tap_is_ignored("Alt+Space"));
    EXPECT_EQ(session.phase.get(), c.phase);
    // No stop was asked of the capture.
    EXPECT_FALSE(session.capture_stop.get().has_value());
    // Reset to Idle so the next case starts from there.
    session.phase.set(DictationState::Idle);
  }
}

TEST_F(HotkeyDictation, AnotherRegisteredShortcutIsIgnored) {
  ASSERT_EQ(apply("Alt+Space"), "");
  // Registered on the facility directly, not through apply, so it is not the dictation hotkey.
  auto other = shell.x11.parse("Control+Shift+D");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(shell.x11.register_shortcut(*other).ok());
  EXPECT_TRUE(tap_is_ignored("Control+Shift+D"));
  // The dictation hotkey still works next to the other shortcut.
  EXPECT_EQ(states_of_tap("Alt+Space"), kWholeDictation);
}

TEST_F(HotkeyDictation, EachApplicationReplacesTheRegisteredHotkey) {
  struct Case {
    std::vector<const char*> texts;  // applied in order
    const char* live;
    const char* dead;  // nullptr: nothing to check
  };
  // Cases applied in order on the same shell, so each starts with whatever the one before left
  // registered.
  const Case cases[] = {
      {{"Alt+Space", "Alt+Space"}, "Alt+Space", nullptr},  // a save without change
      {{"Alt+Space", "Control+Shift+D"}, "Control+Shift+D", "Alt+Space"},
      {{"Control+Shift+D", "Alt+Space"}, "Alt+Space", "Control+Shift+D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.texts.front()) + " then " + c.texts.back());
    for (const char* t : c.texts) ASSERT_EQ(apply(t), "");
    // The stored hotkey is the parsed form of the text that was applied last.
    EXPECT_EQ(shell.app_state().hotkey.get(), *shell.x11.parse(c.live));
    if (c.dead) {
      EXPECT_TRUE(tap_is_ignored(c.dead));
    }
    EXPECT_EQ(states_of_tap(c.live), kWholeDictation);
  }
}

TEST_F(HotkeyDictation, AHotkeyAnotherClientHoldsIsReportedUntilALaterTrySucceeds) {
  const std::string line =
      "[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess (attempt to access private resource denied)";
  // hotkey_status answers the failure line as a JSON string, or null once the hotkey is
  // registered.
  const std::pair<bool, std::string> failing{true, quoted(line.c_str())}, registered{true, "null"};
  // A config save that asks for Alt+Space again.
  const nlohmann::json save = {{"config", {{"userName", "Ada"}, {"hotkey", "Alt+Space"}}}};
  test::ProbeClient other;
  // Another client holds space with Mod1, so registering Alt+Space fails.
  ASSERT_TRUE(other.grab(XK_space, Mod1Mask));

  // As at the start: the failure is there to be asked for, and stays through a save while the
  // other client still holds the combination.
  EXPECT_EQ(apply("Alt+Space"), line + "\n");
  EXPECT_EQ(command("hotkey_status"), failing);
  ::testing::internal::CaptureStderr();
  // The save answers null while the failed registration is written again on stderr.
  EXPECT_EQ(command("set_config", save), registered) << "the save itself succeeds";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + "\n");
  EXPECT_EQ(command("hotkey_status"), failing);

  // The other client lets go: nothing is tried until the next save, which registers it.
  other.ungrab(XK_space, Mod1Mask);
  // Releasing the grab changes nothing by itself: the status still reports the failure and the
  // hotkey does nothing.
  EXPECT_EQ(command("hotkey_status"), failing);
  EXPECT_TRUE(tap_is_ignored("Alt+Space"));
  ::testing::internal::CaptureStderr();
  // The next save registers the hotkey silently, and the status turns to null.
  EXPECT_EQ(command("set_config", save), registered);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(command("hotkey_status"), registered);
  EXPECT_EQ(states_of_tap("Alt+Space"), kWholeDictation);
}

TEST_F(HotkeyDictation, AFailedApplicationLeavesNoHotkeyAtAll) {
  struct Case {
    const char* text;
    bool held_by_another_client;
    std::string line;
  };
  // Two texts that do not parse, and one that parses but is held by another client.
  const Case cases[] = {
      {"Alt++Space", false, "[hotkey] invalid accelerator: Alt++Space\n"},
      {"Alt+Space+K", false, "[hotkey] invalid accelerator: Alt+Space+K\n"},
      {"Control+Shift+D", true,
       "[hotkey] failed to register Control+Shift+D: XGrabKey failed: BadAccess (attempt to access private resource "
       "denied)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts with Alt+Space registered.
    ASSERT_EQ(apply("Alt+Space"), "");
    // A new client per case; it holds Control+Shift+D only in the last case.
    test::ProbeClient other;
    if (c.held_by_another_client) {
      ASSERT_TRUE(other.grab(XK_d, ControlMask | ShiftMask));
    }
    EXPECT_EQ(apply(c.text), c.line);
    // The failure is stored without the newline the stderr line ends with.
    EXPECT_EQ(shell.app_state().hotkey_failure.get() + "\n", c.line) << "the pages are not told";
    // The stored hotkey stays Alt+Space although it no longer answers.
    EXPECT_EQ(shell.app_state().hotkey.get(), shell::Shortcut::alt_space()) << "the stored hotkey changed";
    // The failed application has also dropped the Alt+Space grab, so no hotkey is left at all.
    EXPECT_TRUE(tap_is_ignored("Alt+Space")) << "the old hotkey still works";
    if (c.held_by_another_client) {
      EXPECT_TRUE(tap_is_ignored("Control+Shift+D"));
    }
  }
}

}  // namespace
}  // namespace velto::engine
