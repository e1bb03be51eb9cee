// Test-side X helpers: key presses through xdotool and a probe client of our own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::test {

// Real key events through the XTest extension, as a user's keyboard would give them.
inline void xdo(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

// Another X client on the same display.
class ProbeClient {
 public:
  ProbeClient() : dpy_(XOpenDisplay(nullptr)) {}
  ~ProbeClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;

  Display* display() const { return dpy_; }
  KeyCode keycode(KeySym ks) const { return XKeysymToKeycode(dpy_, ks); }

  // Grabs the combination on the root window; false when another client holds it.
  bool grab(KeySym ks, unsigned mods) {
    failed_ = false;
    XErrorHandler previous = XSetErrorHandler(&ProbeClient::on_error);
    XGrabKey(dpy_, keycode(ks), mods, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
    XSetErrorHandler(previous);
    return !failed_;
  }
  void ungrab(KeySym ks, unsigned mods) {
    XUngrabKey(dpy_, keycode(ks), mods, DefaultRootWindow(dpy_));
    XSync(dpy_, False);
  }
  // Taps of a key combination through XTEST, timed by the server itself (each fake event waits
  // its delay there), so a busy client cannot stretch the gaps: every tap presses the keys in
  // order, holds them hold_ms, lets them go in reverse order, and the next tap starts gap_ms after.
  void taps(const std::vector<KeySym>& keys, int count, unsigned hold_ms, unsigned gap_ms) {
    for (int t = 0; t < count; ++t) {
      for (size_t i = 0; i < keys.size(); ++i)
        XTestFakeKeyEvent(dpy_, keycode(keys[i]), True, t > 0 && i == 0 ? gap_ms : 0);
      for (size_t i = keys.size(); i-- > 0;)
        XTestFakeKeyEvent(dpy_, keycode(keys[i]), False, i + 1 == keys.size() ? hold_ms : 0);
    }
    XSync(dpy_, False);
  }
  // Whether the lock modifier (LockMask, Mod2Mask ...) is locked on the keyboard now.
  bool locked(unsigned mask) {
    XkbStateRec st{};
    XkbGetState(dpy_, XkbUseCoreKbd, &st);
    return (st.locked_mods & mask) != 0;
  }

 private:
  static int on_error(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* dpy_;
};

}  // namespace velto::test
