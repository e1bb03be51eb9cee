// Time from a key press on the X server to the "listening" event, against the X server's own
// delivery of a key press to a plain client, measured in the same run. Run it on a desktop:
//   tests/support/with-x.sh --no-compositor build/<cfg>/bench/hotkeys/hotkey_press_bench [PRESSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "shell/x11/x11_global_shortcuts.h"
#include "store/app_state.h"
#include "support/headless_shell.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velto::shell::EmittedEvent;

// A headless shell whose global shortcut facility is the real X11 one, so a press goes through the
// X server, the facility and the main thread before the engine's handler sees it; it holds the app
// state and dictation session that the handler reads.
class BenchShell : public velto::shell::HeadlessShell {
 public:
  BenchShell() : x11(*this) {
    manage<velto::store::AppState>(velto::store::new_app_state());
    manage<velto::engine::DictationSession>(velto::engine::new_dictation_session());
  }
  velto::shell::GlobalShortcuts& global_shortcut() override { return x11; }
  velto::shell::X11GlobalShortcuts x11;
};

struct Stats {
  double median, p90, max;
};
// Takes a copy, sorts it and picks indexes size/2 and size*9/10; with 100 presses that is elements
// 50 and 90. It needs a non-empty vector, which the minimum of 5 presses guarantees.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// XTEST events are queued on the connection and not sent until XFlush, so each timing starts just
// before the flush.
void key(Display* d, KeySym ks, bool down) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, ks), down, CurrentTime); }

// Clock reading of the n-th dictation:state event with this payload, waiting for it.
bool event_at(BenchShell& shell, const std::string& payload, size_t n, Clock::time_point* at) {
  // Matches are counted over every event recorded since the shell started, so round i asks for
  // occurrence 2*i-1 and skips the events of earlier rounds.
  return shell.wait_for(
      [&](const std::vector<EmittedEvent>& evs) {
        size_t seen = 0;
        for (const auto& e : evs)
          if (e.event == "dictation:state" && e.payload == payload && ++seen == n) {
            *at = e.at;
            return true;
          }
        return false;
      },
      2s);
}

}  // namespace

int main(int argc, char** argv) {
  // The floor of 5 presses keeps every vector that stats reads non-empty.
  const int presses = argc > 1 ? std::max(5, std::atoi(argv[1])) : 100;
  Display* keyboard = XOpenDisplay(nullptr);
  Display* plain = XOpenDisplay(nullptr);
  if (!keyboard || !plain) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 1;
  }

  // Reference: a plain client's own grab, read straight off its connection.
  std::vector<double> raw;
  // A grab of Alt+F9 on the root window sends that press to this connection whichever window has
  // focus.
  XGrabKey(plain, XKeysymToKeycode(plain, XK_F9), Mod1Mask, DefaultRootWindow(plain), False, GrabModeAsync,
           GrabModeAsync);
  // XSync makes sure the grab is in place before the first fake press.
  XSync(plain, False);
  for (int i = 0; i < presses; ++i) {
    key(keyboard, XK_Alt_L, true);
    key(keyboard, XK_F9, true);
    const auto t0 = Clock::now();
    XFlush(keyboard);
    XEvent ev;
    // Other events, such as the release from the previous round, are skipped until a KeyPress
    // arrives.
    do XNextEvent(plain, &ev);
    while (ev.type != KeyPress);
    raw.push_back(us(Clock::now() - t0));
    key(keyboard, XK_F9, false);
    key(keyboard, XK_Alt_L, false);
    XFlush(keyboard);
  }
  XCloseDisplay(plain);

  // Velto: the facility, the main thread and the handler up to the first "listening" emission.
  std::vector<double> press, release;
  {
    BenchShell shell;
    shell.x11.set_handler(&velto::engine::on_global_shortcut);
    // The engine registers the hotkey through the shell's X11 facility; the handler was set first
    // so the first press finds it.
    velto::engine::apply_hotkey(shell, "Alt+Space");
    for (int i = 1; i <= presses; ++i) {
      Clock::time_point listening, transcribing, idle;
      key(keyboard, XK_Alt_L, true);
      key(keyboard, XK_space, true);
      const auto down = Clock::now();
      XFlush(keyboard);
      if (!event_at(shell, "\"listening\"", 2 * i - 1, &listening)) {
        std::fprintf(stderr, "press %d was not delivered\n", i);
        return 1;
      }
      press.push_back(us(listening - down));
      // The key stays down briefly so the dictation is recording when the release arrives.
      std::this_thread::sleep_for(20ms);
      key(keyboard, XK_space, false);
      key(keyboard, XK_Alt_L, false);
      const auto up = Clock::now();
      XFlush(keyboard);
      // Waiting for "idle" as well means the next press starts from an idle session.
      if (!event_at(shell, "\"transcribing\"", 2 * i - 1, &transcribing) ||
          !event_at(shell, "\"idle\"", 2 * i - 1, &idle)) {
        std::fprintf(stderr, "release %d was not delivered\n", i);
        return 1;
      }
      release.push_back(us(transcribing - up));
    }
    std::this_thread::sleep_for(400ms);  // the last overlay hide
  }
  XCloseDisplay(keyboard);

  const Stats r = stats(raw), p = stats(press), l = stats(release);
  std::printf("presses: %d\n", presses);
  std::printf("X server to a plain client   (us): median %8.0f  p90 %8.0f  max %8.0f\n", r.median, r.p90, r.max);
  std::printf("press to \"listening\" event  (us): median %8.0f  p90 %8.0f  max %8.0f\n", p.median, p.p90, p.max);
  // The floor of 1 us keeps the ratio finite when the plain client's median rounds to zero.
  std::printf("ratio to the plain client (median): %.1f\n", p.median / std::max(1.0, r.median));
  std::printf(
      "release to \"transcribing\"   (us): median %8.0f  p90 %8.0f  max %8.0f  (key state polled every 50 ms)\n",
      l.median, l.p90, l.max);
  const bool met = p.p90 < 5000;
  std::printf("target press to listening under 5000 us (p90): %s\n", met ? "met" : "NOT MET");
  // Exit code 2 tells a missed target apart from a setup failure, which returns 1.
  return met ? 0 : 2;
}
