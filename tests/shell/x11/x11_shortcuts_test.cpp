// The X11 global-shortcut facility against a real X server, with real key events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/accelerator.h"
#include "shell/x11/x11_global_shortcuts.h"
#include "support/headless_shell.h"
#include "support/x_session.h"

namespace velto::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velto::test::ProbeClient;
using velto::test::xdo;

// A headless shell whose global_shortcut() answers with the X11 facility it owns, built with the
// shell itself.
class FacilityShell : public HeadlessShell {
 public:
  FacilityShell() : x11(*this) {}
  GlobalShortcuts& global_shortcut() override { return x11; }
  X11GlobalShortcuts x11;
};

// One handler call: which shortcut and edge, whether it ran on the shell's main thread, and when
// it was noted.
struct Seen {
  Shortcut shortcut;
  ShortcutEdge edge;
  bool on_main;
  Clock::time_point at;
};

// Thread-safe record of handler calls. wait() and after() return copies, so a timeout shows up in
// the tests as a list shorter than expected.
class Log {
 public:
  // slow_release: how long the handler takes over each release, after noting it.
  GlobalShortcuts::Handler handler(std::chrono::milliseconds slow_release = 0ms) {
    // Captures this, so the Log must outlive any facility holding the handler. The call is
    // recorded under the lock, and the slow-release sleep comes after the lock is dropped, so a
    // test sees the release while its handler still runs.
    return [this, slow_release](AppHandle& app, const Shortcut& s, ShortcutEdge e) {
      {
        std::lock_guard g(m_);
        seen_.push_back({s, e, app.on_main_thread(), Clock::now()});
        cv_.notify_all();
      }
      if (e == ShortcutEdge::Released) std::this_thread::sleep_for(slow_release);
    };
  }
  std::vector<Seen> wait(size_t n, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock l(m_);
    cv_.wait_for(l, timeout, [&] { return seen_.size() >= n; });
    return seen_;
  }
  // What was seen once `quiet` has passed: for checking that nothing more comes in that window.
  std::vector<Seen> after(std::chrono::milliseconds quiet) {
    std::this_thread::sleep_for(quiet);
    std::lock_guard g(m_);
    return seen_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override { shell.x11.set_handler(log.handler()); }
  // A failed parse is a non-fatal failure naming the text; a default Shortcut lets the test run
  // on.
  Shortcut parse(const char* text) {
    auto r = shell.x11.parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.value_or(Shortcut{});
  }
  // Declared before shell, so it is destroyed after the facility whose handler points at it.
  Log log;
  FacilityShell shell;
};

TEST_F(X11Shortcuts, EachPressGivesOnePressOnTheMainThreadAndOneReleaseAfterTheKeyIsUp) {
  struct Case {
    const char* name;
    std::chrono::milliseconds hold;  // 0: down and up in one xdotool run, well under 50 ms
  };
  const Case cases[] = {{"tap", 0ms}, {"held for 2 s through auto-repeat", 2000ms}};
  const Shortcut alt_space = parse("Alt+Space");
  ASSERT_TRUE(shell.x11.register_shortcut(alt_space).ok());
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::time_point up_sent;
    // A tap is one xdo run, so the up time is taken before it; a hold takes it just before the
    // key-up run.
    if (c.hold == 0ms) {
      up_sent = Clock::now();
      xdo("keydown alt+space keyup space keyup alt");
    } else {
      xdo("keydown alt+space");
      std::this_thread::sleep_for(c.hold);
      up_sent = Clock::now();
      xdo("keyup space keyup alt");
    }
    // After both edges, 300 ms of quiet must bring no third one, such as an auto-repeat press;
    // before carries the count into the next case.
    log.wait(before + 2);
    const auto seen = log.after(300ms);
    ASSERT_EQ(seen.size(), before + 2);
    const Seen& press = seen[before];
    const Seen& release = seen[before + 1];
    EXPECT_EQ(press.shortcut, alt_space);
    EXPECT_EQ(press.edge, ShortcutEdge::Pressed);
    // Presses reach the handler on the main thread, releases off it.
    EXPECT_TRUE(press.on_main);
    EXPECT_EQ(release.shortcut, alt_space);
    EXPECT_EQ(release.edge, ShortcutEdge::Released);
    EXPECT_FALSE(release.on_main);
    EXPECT_GE(release.at, up_sent) << "released before the key went up";
    before = seen.size();
  }
}

// Letting go of Alt while Space is down gives no edge; only Space going up ends the shortcut.
TEST_F(X11Shortcuts, LettingGoOfTheModifierFirstIsNotARelease) {
  ASSERT_TRUE(shell.x11.register_shortcut(parse("Alt+Space")).ok());
  xdo("keydown alt+space");
  ASSERT_EQ(log.wait(1).size(), 1u);
  xdo("keyup alt");
  EXPECT_EQ(log.after(300ms).size(), 1u);
  xdo("keyup space");
  const auto seen = log.wait(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].edge, ShortcutEdge::Released);
}

// Each release's handler sleeps 300 ms, so the second tap lands while the first release is still
// being handled, and it must still give its own press and release.
TEST_F(X11Shortcuts, APressRightAfterAReleaseIsANewPressEvenWhileTheReleaseIsBeingHandled) {
  shell.x11.set_handler(log.handler(300ms));
  ASSERT_TRUE(shell.x11.register_shortcut(parse("Alt+Space")).ok());
  xdo("keydown alt+space keyup space keyup alt");
  ASSERT_EQ(log.wait(2).size(), 2u);
  xdo("keydown alt+space keyup space keyup alt");  // while the first release's handler still runs
  const auto seen = log.wait(4);
  ASSERT_EQ(seen.size(), 4u) << "the second press was taken for auto-repeat of the first";
  EXPECT_EQ(seen[2].edge, ShortcutEdge::Pressed);
  EXPECT_EQ(seen[3].edge, ShortcutEdge::Released);
}

TEST_F(X11Shortcuts, AQuickSecondTapIsASecondPressHoweverSoonItFollowsTheRelease) {
  struct Case {
    unsigned hold_ms, gap_ms;
  };
  // Gaps shorter than the release poll's period, which once took the second tap for auto-repeat.
  const Case cases[] = {{10, 10}, {50, 30}, {60, 20}, {30, 5}, {80, 1}};
  // Five hold/gap pairs, four rounds each, two taps a round: 80 edges in all, alternating press
  // and release, and none extra afterwards.
  constexpr int kRounds = 4;
  ASSERT_TRUE(shell.x11.register_shortcut(parse("Alt+Space")).ok());
  ProbeClient keys;
  size_t before = 0;
  for (const auto& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("hold " + std::to_string(c.hold_ms) + " ms, gap " + std::to_string(c.gap_ms) + " ms, round " +
                   std::to_string(round));
      keys.taps({XK_Alt_L, XK_space}, 2, c.hold_ms, c.gap_ms);
      const auto seen = log.wait(before + 4);
      ASSERT_EQ(seen.size(), before + 4) << "a tap was lost";
      for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(seen[before + i].edge, i % 2 ? ShortcutEdge::Released : ShortcutEdge::Pressed) << i;
      before += 4;
    }
  }
  EXPECT_EQ(log.after(300ms).size(), before) << "more edges than taps";
}

// Each lock is toggled on and checked through the probe, and Control+Shift+D must still give both
// edges. The lock is then toggled off so the next case starts with none.
TEST_F(X11Shortcuts, WorksWithCapsLockAndNumLockOn) {
  struct Case {
    const char* keys;
    unsigned mask;
  };
  const Case cases[] = {{"Caps_Lock", LockMask}, {"Num_Lock", Mod2Mask}};
  ASSERT_TRUE(shell.x11.register_shortcut(parse("Control+Shift+D")).ok());
  ProbeClient probe;
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    xdo(std::string("key ") + c.keys);
    ASSERT_TRUE(probe.locked(c.mask));
    xdo("keydown ctrl+shift+d keyup d keyup shift keyup ctrl");
    EXPECT_EQ(log.wait(before + 2).size(), before + 2);
    xdo(std::string("key ") + c.keys);
    ASSERT_FALSE(probe.locked(c.mask));
    before += 2;
  }
}

// The other client holds only the plain variant, so registering fails on it with BadAccess. A
// third client's grab of the CapsLock variant must then succeed, showing the variants already
// taken were given back.
TEST_F(X11Shortcuts, ACombinationAnotherClientHoldsIsRefusedWithTheXErrorAndLeavesNoGrabBehind) {
  ProbeClient other;
  // Only the plain variant: the CapsLock and NumLock variants would succeed and must be undone.
  ASSERT_TRUE(other.grab(XK_space, Mod1Mask));
  auto r = shell.x11.register_shortcut(parse("Alt+Space"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("BadAccess"), std::string::npos) << r.error();

  ProbeClient third;
  EXPECT_TRUE(third.grab(XK_space, Mod1Mask | LockMask)) << "a variant stayed grabbed";
  third.ungrab(XK_space, Mod1Mask | LockMask);

  other.ungrab(XK_space, Mod1Mask);
  EXPECT_TRUE(shell.x11.register_shortcut(parse("Alt+Space")).ok());
}

TEST_F(X11Shortcuts, UnregisterReleasesEveryVariantAndFailsHarmlesslyForOneNotRegistered) {
  const Shortcut s = parse("Alt+Space");
  // Unregistering an unknown shortcut, registering one twice, and unregistering twice all fail.
  EXPECT_FALSE(shell.x11.unregister_shortcut(s).ok());
  ASSERT_TRUE(shell.x11.register_shortcut(s).ok());
  EXPECT_FALSE(shell.x11.register_shortcut(s).ok()) << "registered twice";
  ASSERT_TRUE(shell.x11.unregister_shortcut(s).ok());

  // After unregistering, a probe must be able to grab all four lock variants of Alt+Space, and
  // pressing it gives no edges.
  ProbeClient probe;
  for (unsigned v : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    EXPECT_TRUE(probe.grab(XK_space, Mod1Mask | v)) << "variant " << v << " still grabbed";
    probe.ungrab(XK_space, Mod1Mask | v);
  }
  xdo("keydown alt+space keyup space keyup alt");
  EXPECT_TRUE(log.after(300ms).empty());
  EXPECT_FALSE(shell.x11.unregister_shortcut(s).ok());
}

TEST_F(X11Shortcuts, RegistersFromAnyThreadIncludingTheMainThreadItself) {
  const Shortcut s = parse("Alt+F5");
  // Starts as an error so a task that never ran cannot pass.
  Result<void> from_main = err("not run");
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Registering from inside a main-thread task must return, not wait on the main thread; 3 s
  // bounds that.
  ASSERT_TRUE(shell.run_on_main_thread([&] {
    auto r = shell.x11.register_shortcut(s);
    std::lock_guard g(m);
    from_main = std::move(r);
    done = true;
    cv.notify_all();
  }));
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 3s, [&] { return done; })) << "register on the main thread did not return";
  }
  ASSERT_TRUE(from_main.ok()) << from_main.error();
  xdo("keydown alt+F5 keyup F5 keyup alt");
  EXPECT_EQ(log.wait(2).size(), 2u);

  // Unregister and register from the test thread too: two edges from Alt+F5, then two from Alt+F6.
  ASSERT_TRUE(shell.x11.unregister_shortcut(s).ok());  // from this thread
  ASSERT_TRUE(shell.x11.register_shortcut(parse("Alt+F6")).ok());
  xdo("keydown alt+F6 keyup F6 keyup alt");
  EXPECT_EQ(log.wait(4).size(), 4u);
}

// Unregistering while the key is held drops its pending release: only the press is seen.
TEST_F(X11Shortcuts, AReleaseStillPendingWhenTheShortcutIsUnregisteredIsDropped) {
  const Shortcut s = parse("Alt+Space");
  ASSERT_TRUE(shell.x11.register_shortcut(s).ok());
  xdo("keydown alt+space");
  ASSERT_EQ(log.wait(1).size(), 1u);
  ASSERT_TRUE(shell.x11.unregister_shortcut(s).ok());
  xdo("keyup space keyup alt");
  EXPECT_EQ(log.after(300ms).size(), 1u);
}

// Destroying the facility must first end its release watcher. With the key up, reset() runs during
// the release handler's 1 s sleep, so the handler must have returned by the time reset() does.
// With the key held, no release may arrive afterwards.
TEST_F(X11Shortcuts, DestroyingTheFacilityEndsItsReleaseWatchersFirst) {
  struct Case {
    const char* name;
    bool key_up;  // the watcher is inside the release's handler, else still polling the held key
  };
  const Case cases[] = {{"while the release is being handled", true}, {"while the key is held", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log own;
    std::atomic<bool> release_returned{false};
    auto x11 = std::make_unique<X11GlobalShortcuts>(shell);
    // The flag is set only after the slow handler returns, so it marks the handler's end, not its
    // start.
    x11->set_handler([&, noted = own.handler(1000ms)](AppHandle& app, const Shortcut& s, ShortcutEdge e) {
      noted(app, s, e);
      if (e == ShortcutEdge::Released) release_returned = true;
    });
    ASSERT_TRUE(x11->register_shortcut(parse("Alt+Space")).ok());
    xdo("keydown alt+space");
    ASSERT_EQ(own.wait(1).size(), 1u);
    if (c.key_up) {
      xdo("keyup space keyup alt");
      ASSERT_EQ(own.wait(2).size(), 2u);
    }
    x11.reset();
    EXPECT_EQ(release_returned.load(), c.key_up) << "the facility went before its watcher had ended";
    if (!c.key_up) {
      xdo("keyup space keyup alt");
      EXPECT_EQ(own.after(300ms).size(), 1u) << "a release came after the facility went";
    }
  }
}

// With DISPLAY removed, registration fails naming the cause, and unregister fails too. The shell
// sits in its own block so it is gone before DISPLAY is set again.
TEST(X11ShortcutsWithoutDisplay, RegistrationFailsWithTheReason) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  {
    FacilityShell shell;
    auto r = shell.x11.register_shortcut(Shortcut::alt_space());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("DISPLAY is not set"), std::string::npos) << r.error();
    EXPECT_FALSE(shell.x11.unregister_shortcut(Shortcut::alt_space()).ok());
  }
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace velto::shell
