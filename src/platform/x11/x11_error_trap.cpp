/*
 * Routes X errors on the connection under a trap into one shared slot and passes all other errors
 * to the handler Xlib had before. Each trap holds g_mutex for its whole life, so traps take turns.
 */
#include "platform/x11/x11_error_trap.h"

#include <atomic>

#include <X11/Xlib.h>

namespace velto::platform::x11 {

namespace {

std::mutex g_mutex;
std::once_flag g_installed;
std::atomic<XErrorHandler> g_found{nullptr};
std::atomic<Display*> g_display{nullptr};
std::atomic<int> g_error{0};

int on_error(Display* d, XErrorEvent* e) {
  if (d == g_display.load()) {
    int none = 0;
    // Keeps only the first error; later errors of the same wait leave it unchanged.
    g_error.compare_exchange_strong(none, e->error_code);
    return 0;
  }
  // Errors from other connections, or arriving when no trap is set, go to the earlier handler.
  // With no earlier handler they are ignored.
  if (XErrorHandler found = g_found.load()) return found(d, e);
  return 0;
}

}  // namespace

void install_x11_error_handler() {
  std::call_once(g_installed, [] { g_found = XSetErrorHandler(on_error); });
}

X11ErrorTrap::X11ErrorTrap(Display* dpy) : lock_(g_mutex), dpy_(dpy) {
  install_x11_error_handler();
  // Cleared and set while the lock is held, so each trap starts with no error.
  g_error = 0;
  g_display = dpy;
}

// From here on, errors on this display go back to the earlier handler.
X11ErrorTrap::~X11ErrorTrap() { g_display = nullptr; }

int X11ErrorTrap::error() const { return g_error.load(); }

std::string X11ErrorTrap::error_text() const {
  char buf[256] = {0};
  XGetErrorText(dpy_, g_error.load(), buf, sizeof buf);
  return buf;
}

}  // namespace velto::platform::x11
