// Text delivery with the in-memory clipboard and a scripted synthesizer, run on the shell's
// main thread as the pipeline runs it.
#include "engine/text_delivery.h"

#include <gtest/gtest.h>

#include "engine/paste_keys.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine_test_support.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The clipboard is put back on a thread of its own 350 ms after a paste: waited for, with room
// for a busy machine.
void wait_until(const std::function<bool()>& done) {
  // Gives up silently after 30 s; the caller's next assertion then shows what had arrived by that
  // point.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

// Hands a delivery to the shell's main thread as the pipeline does, and waits for its outcome.
Result<void> deliver_on(shell::HeadlessShell& s, const std::string& text, bool type_instead) {
  // The request is shared so it outlives this call inside the posted job; the future is taken
  // before the request is moved into run_inject_on_main.
  auto request = std::make_shared<InjectRequest>();
  auto reply = request->reply.get_future();
  request->text = text;
  request->type_instead = type_instead;
  EXPECT_TRUE(s.run_on_main_thread([&s, request] { run_inject_on_main(s, std::move(*request)); }));
  // A reply not ready within 10 s is recorded as a failure, and reply.get() then still blocks
  // until the outcome comes.
  EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
  return reply.get();
}

class Delivery : public ::testing::Test {
 protected:
  // Hands the delivery to the main thread and waits for its outcome.
  Result<void> deliver(const std::string& text, bool type_instead) { return deliver_on(shell, text, type_instead); }
  // Waits until the clipboard has been set n times; answers every text set.
  std::vector<std::string> wait_sets(size_t n) {
    // On timeout this returns the shorter list, so the comparison in the test names what is
    // missing.
    wait_until([&] { return clipboard().sets().size() >= n; });
    return clipboard().sets();
  }
  shell::HeadlessClipboard& clipboard() { return shell.headless_clipboard(); }

  testing::TempFolder dir;
  // dir is declared before shell, so the folder exists when the shell starts and is removed only
  // after the shell is destroyed.
  test::EngineShell shell{dir.path(), "http://127.0.0.1:1"};
};

TEST_F(Delivery, APastePutsTheEarlierTextBackAbout350MsLater) {
  clipboard().put("earlier");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(deliver("dictated", false));
  // The order of a paste: Control down, one V click, Control up, with the synthesizer made and
  // destroyed around them.
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "press Control", "click V", "release Control", "destroy"}));
  // Right after the outcome only the dictated text has been set; the restore comes later, on its
  // own thread.
  EXPECT_EQ(clipboard().sets(), (Calls{"dictated"}));

  EXPECT_EQ(wait_sets(2), (Calls{"dictated", "earlier"}));
  // The earlier text cannot come back sooner than the paste delay plus the restore delay, counted
  // from before the delivery.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kPasteDelay + kClipboardRestoreDelay);
  EXPECT_EQ(clipboard().read_text(), "earlier");
}

// Terminals are known by either part of their WM_CLASS, whatever its case; every other window,
// and one that tells no class, pastes with Ctrl+V.
TEST(PasteKeys, EachWindowGetsTheKeysItPastesWith) {
  using platform::input::Key;
  // The third field says whether the paste reads the PRIMARY selection; only the Shift+Insert keys
  // set it here.
  const PasteKeys ctrl_v{{Key::Control}, Key::V, false};
  const PasteKeys ctrl_shift_v{{Key::Control, Key::Shift}, Key::V, false};
  const PasteKeys shift_insert_primary{{Key::Shift}, Key::Insert, true};
  struct Case {
    platform::input::WindowClass window;  // instance, class
    PasteKeys keys;
  };
  // The match ignores case ("XTERM"), needs only one part ("" with "xterm", "some-instance" with
  // "kitty"), and takes whole names: "urxvt-unicode" matches through its class, but "xterm-like"
  // with "Not-a-terminal" gets Ctrl+V.
  const Case cases[] = {
      {{"xterm", "XTerm"}, shift_insert_primary},
      {{"uxterm", "UXTerm"}, shift_insert_primary},
      {{"urxvt", "URxvt"}, shift_insert_primary},
      {{"urxvt-unicode", "URxvt"}, shift_insert_primary},
      {{"XTERM", ""}, shift_insert_primary},
      {{"", "xterm"}, shift_insert_primary},
      {{"sakura", "Sakura"}, ctrl_shift_v},
      {{"gnome-terminal-server", "Gnome-terminal"}, ctrl_shift_v},
      {{"xfce4-terminal", "Xfce4-terminal"}, ctrl_shift_v},
      {{"konsole", "konsole"}, ctrl_shift_v},
      {{"Alacritty", "Alacritty"}, ctrl_shift_v},
      {{"kitty", "kitty"}, ctrl_shift_v},
      {{"st-256color", "st-256color"}, ctrl_shift_v},
      {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, ctrl_shift_v},
      {{"some-instance", "kitty"}, ctrl_shift_v},
      {{"kitty", "SomeClass"}, ctrl_shift_v},
      {{"gedit", "Gedit"}, ctrl_v},
      {{"velto", "Velto"}, ctrl_v},
      {{"xterm-like", "Not-a-terminal"}, ctrl_v},
      {{"", ""}, ctrl_v},
  };
  for (const Case& c : cases) {
    const PasteKeys got = paste_keys_for(c.window);
    // On a mismatch the message names the window and the keys that were chosen.
    EXPECT_EQ(got, c.keys) << c.window.name << "/" << c.window.klass << ": " << paste_keys_text(got)
                           << (got.primary ? " (PRIMARY)" : "");
  }
  // The text names only the keys, so Shift+Insert reads the same whether or not it pastes PRIMARY.
  EXPECT_EQ(paste_keys_text(ctrl_v), "Ctrl+V");
  EXPECT_EQ(paste_keys_text(ctrl_shift_v), "Ctrl+Shift+V");
  EXPECT_EQ(paste_keys_text(shift_insert_primary), "Shift+Insert");
}

// The keys go out as the focused window's own; xterm's paste PRIMARY, so the text goes there too
// and both selections come back.
TEST_F(Delivery, ATerminalGetsItsOwnPasteKeysAndXtermThePrimarySelectionToo) {
  struct Case {
    platform::input::WindowClass window;
    Calls calls;
    bool primary;
  };
  // xterm pastes with Shift+Insert from PRIMARY; kitty takes Control and Shift around V and leaves
  // PRIMARY alone.
  const Case cases[] = {
      {{"xterm", "XTerm"}, {"create", "press Shift", "click Insert", "release Shift", "destroy"}, true},
      {{"kitty", "kitty"},
       {"create", "press Control", "press Shift", "click V", "release Shift", "release Control", "destroy"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.klass);
    // A fresh shell per case, so each case's lists of sets and calls start empty.
    testing::TempFolder d;
    test::EngineShell s{d.path(), "http://127.0.0.1:1"};
    auto& cb = s.headless_clipboard();
    cb.put("earlier");
    // PRIMARY gets its own earlier text so that its restore can be told apart from the
    // clipboard's.
    cb.put_primary("selected");
    s.synth->focus_class(c.window);
    ASSERT_TRUE(deliver_on(s, "dictated", false));
    EXPECT_EQ(s.synth->calls(), c.calls);
    EXPECT_EQ(cb.sets(), (Calls{"dictated"}));
    // Both come back 350 ms later; PRIMARY was only touched for a terminal that pastes it.
    wait_until([&] { return cb.sets().size() >= 2; });
    EXPECT_EQ(cb.sets(), (Calls{"dictated", "earlier"}));
    // PRIMARY is waited for only when it was set; for kitty its list stays empty, and in both
    // cases it still reads "selected" at the end.
    if (c.primary) wait_until([&] { return cb.primary_sets().size() >= 2; });
    EXPECT_EQ(cb.primary_sets(), (c.primary ? Calls{"dictated", "selected"} : Calls{}));
    EXPECT_EQ(cb.read_primary_text(), "selected");
  }
}

// The three cases cover a clipboard holding no text, a synthesizer that cannot be made, and a
// refused key.
TEST_F(Delivery, NothingIsRestoredWhenTheClipboardHeldNoTextOrThePasteFailed) {
  // Each case is followed by a paste over "next" whose restore is awaited: a stray restore from
  // the case would show up in the list of sets before it.
  struct Case {
    const char* name;
    std::optional<std::string> earlier;
    std::function<void(test::SynthScript&)> script;
    bool fails;
  };
  const Case cases[] = {
      {"no text on the clipboard", std::nullopt, [](test::SynthScript&) {}, false},
      {"no synthesizer", "earlier", [](test::SynthScript& s) { s.refuse_create("cannot open display"); }, true},
      {"the key is refused", "earlier", [](test::SynthScript& s) { s.refuse_step("click V", "BadAccess"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder d;
    test::EngineShell s{d.path(), "http://127.0.0.1:1"};
    // The script is in place before the delivery, so the refusal applies to the first paste.
    c.script(*s.synth);
    auto& cb = s.headless_clipboard();
    // nullopt leaves the clipboard holding no text, the case where there is nothing to restore.
    cb.put(c.earlier);
    // The delivery is posted inline, and reply.get() waits with no time limit.
    auto r = [&] {
      auto request = std::make_shared<InjectRequest>();
      auto reply = request->reply.get_future();
      request->text = "dictated";
      EXPECT_TRUE(s.run_on_main_thread([&s, request] { run_inject_on_main(s, std::move(*request)); }));
      return reply.get();
    }();
    EXPECT_EQ(r.ok(), !c.fails);
    // The text is set before the synthesizer is made, so even a failed paste leaves "dictated" on
    // the clipboard.
    EXPECT_EQ(cb.read_text(), "dictated");

    // A second paste, successful, over the text the first one left.
    s.manage<platform::input::SynthesizerFactory>(std::make_shared<platform::input::SynthesizerFactory>(
        test::fake_factory(std::make_shared<test::SynthScript>())));
    (void)deliver_on(s, "next", false);
    // The three sets are "dictated", then "next", then the restore of "dictated" by the second
    // paste; an "earlier" anywhere in the list would be a restore by the first.
    wait_until([&] { return cb.sets().size() >= 3; });
    EXPECT_EQ(cb.sets(), (Calls{"dictated", "next", "dictated"}));
  }
}

TEST_F(Delivery, AFailedPasteNamesTheFailingStepAndSendsNoLaterKeys) {
  struct Case {
    const char* step;
    Calls calls;
  };
  // Keys stop at the refused step, yet "destroy" follows every time: "click V" refused gives
  // create, press Control, click V, destroy.
  const Case cases[] = {
      {"press Control", {"create", "press Control", "destroy"}},
      {"click V", {"create", "press Control", "click V", "destroy"}},
      {"release Control", {"create", "press Control", "click V", "release Control", "destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    testing::TempFolder d;
    test::EngineShell s{d.path(), "http://127.0.0.1:1"};
    // The refusal text comes back as the delivery's error, word for word.
    s.synth->refuse_step(c.step, "refused by a window of higher privilege");
    auto r = deliver_on(s, "dictated", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "refused by a window of higher privilege");
    EXPECT_EQ(s.synth->calls(), c.calls);
  }
}

TEST_F(Delivery, AClipboardThatCannotBeSetEndsTheDeliveryWithItsText) {
  clipboard().put("earlier");
  // The clipboard is set before any key is made, so when that set fails the synthesizer is never
  // even created.
  clipboard().refuse_sets("clipboard: owned by another program");
  auto r = deliver("dictated", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "clipboard: owned by another program");
  EXPECT_TRUE(shell.synth->calls().empty());
}

TEST_F(Delivery, TypingSendsTheTextAndNeverTouchesTheClipboard) {
  clipboard().put("earlier");
  const std::string thai_with_emoji = "สวัสดีครับ 😀";
  ASSERT_TRUE(deliver(thai_with_emoji, true));
  // Typing sends the whole multi-byte text as one step.
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "type " + thai_with_emoji, "destroy"}));

  // A refused typing step fails the delivery; the clipboard was touched by neither delivery and
  // still reads "earlier".
  shell.synth->refuse_step("type", "XTest refused the keys");
  auto r = deliver("more", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "XTest refused the keys");
  EXPECT_TRUE(clipboard().sets().empty());
  EXPECT_EQ(clipboard().read_text(), "earlier");
}

TEST_F(Delivery, ControlCharactersAreTakenOutOnBothRoadsWithALine) {
  // The escape and the bell are removed and counted as 2, while the carriage return becomes a line
  // feed and is not counted, which gives the clean text.
  const std::string reply = "hello\u001b[201~echo PWNED\r\u0007 there";
  const std::string clean = "hello[201~echo PWNED\n there";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(deliver(reply, false));
  ASSERT_TRUE(deliver(reply, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[inject] removed 2 control characters from the text before delivery\n"
            "[inject] removed 2 control characters from the text before delivery\n");
  // The paste's clipboard set comes first; the typed delivery sets nothing.
  EXPECT_EQ(clipboard().sets().front(), clean);
  EXPECT_EQ(shell.synth->calls().back(), "destroy");
  // The last two calls are the typing delivery's: its type step, then destroy.
  EXPECT_EQ(shell.synth->calls()[shell.synth->calls().size() - 2], "type " + clean);

  // Nothing removed, nothing written; nothing left, nothing delivered.
  ::testing::internal::CaptureStderr();
  // A carriage return and a line feed are not counted as removed, so nothing is written to stderr.
  ASSERT_TRUE(deliver("plain\r\n", true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const size_t calls = shell.synth->calls().size();
  ::testing::internal::CaptureStderr();
  // Both characters are removed, leaving an empty text: the line is still written, the delivery
  // succeeds, and no synthesizer call is made.
  ASSERT_TRUE(deliver("\u001b\u0007", false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[inject] removed 2 control characters from the text before delivery\n");
  EXPECT_EQ(shell.synth->calls().size(), calls);
}

TEST_F(Delivery, ThePasteWaitLetsTheMainThreadRun) {
  // A job posted while the paste waits runs before the keystroke, not after it.
  std::promise<Calls> seen;
  // Gets the calls the synthesizer had made when the job posted after run_inject_on_main ran.
  auto seen_then = seen.get_future();
  auto request = std::make_shared<InjectRequest>();
  auto reply = request->reply.get_future();
  request->text = "dictated";
  // The second job is posted only after run_inject_on_main has returned, from inside the same job.
  ASSERT_TRUE(shell.run_on_main_thread([&, request] {
    run_inject_on_main(shell, std::move(*request));
    (void)shell.run_on_main_thread([&] { seen.set_value(shell.synth->calls()); });
  }));
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(reply.get());
  ASSERT_EQ(seen_then.wait_for(10s), std::future_status::ready);
  // That job saw no calls at all, not even create, so the keystroke is sent after jobs posted
  // during the wait.
  EXPECT_EQ(seen_then.get(), Calls{});
  EXPECT_EQ(clipboard().sets(), (Calls{"dictated"}));
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "press Control", "click V", "release Control", "destroy"}));
}

TEST_F(Delivery, AnEmptyTextSucceedsWithoutTouchingAnything) {
  clipboard().put("earlier");
  // An empty text succeeds on both the paste and the typing paths.
  for (bool type_instead : {false, true}) ASSERT_TRUE(deliver("", type_instead));
  EXPECT_TRUE(shell.synth->calls().empty());
  EXPECT_TRUE(clipboard().sets().empty());
}

// The debug lines are written only while the variable is set; their length counts bytes, so "ไทย",
// three characters of three UTF-8 bytes each, gives len=9.
TEST_F(Delivery, TheDebugSwitchIsReadAtEveryDelivery) {
  const std::string lines =
      "[inject] accessibility_trusted=true type_instead=false len=9\n"
      "[inject] clipboard set; firing paste\u2026\n"
      "[inject] paste fired (\u2318V synthesized) \u2014 if no text appeared, the keystroke was dropped\n";
  struct Case {
    bool debug;
    bool type_instead;
    std::string want;
  };
  const Case cases[] = {{true, false, lines},
                        {true, true, "[inject] accessibility_trusted=true type_instead=true len=9\n"},
                        {false, false, ""}};
  for (const auto& c : cases) {
    // The variable is set with an empty value, which still turns the lines on.
    if (c.debug)
      setenv("TOBREL_DEBUG", "", 1);
    else
      unsetenv("TOBREL_DEBUG");
    ::testing::internal::CaptureStderr();
    // The typing path writes only the first line; the clipboard and paste lines belong to the
    // paste path.
    ASSERT_TRUE(deliver("ไทย", c.type_instead));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.want);
  }
  // Unset at the end, so the switch does not carry over into later tests.
  unsetenv("TOBREL_DEBUG");
}

TEST_F(Delivery, AnOutcomeNobodyWaitsForIsDropped) {
  auto request = std::make_shared<InjectRequest>();
  request->text = "late";
  { auto gone = request->reply.get_future(); }  // the waiting side has given up
  ASSERT_TRUE(shell.run_on_main_thread([this, request] { run_inject_on_main(shell, std::move(*request)); }));
  // Runs the queued job to its end; the delivery goes ahead although nobody waits for its outcome.
  shell.drain_main_thread();
  EXPECT_EQ(clipboard().sets(), (Calls{"late"}));
}

}  // namespace
}  // namespace velto::engine
