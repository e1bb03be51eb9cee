#include "platform/x11/x11_error_trap.h"

#include <atomic>

#include <X11/Xlib.h>

namespace velto::platform::x11 {

namespace {

std::mutex g_mutex;
std::atomic<Display*> g_display{nullptr};
std::atomic<XErrorHandler> g_previous{nullptr};
std::atomic<int> g_error{0};

int on_error(Display* d, XErrorEvent* e) {
  if (d == g_display.load()) {
    int none = 0;
    g_error.compare_exchange_strong(none, e->error_code);
    return 0;
  }
  if (XErrorHandler previous = g_previous.load()) return previous(d, e);
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* dpy) : lock_(g_mutex), dpy_(dpy) {
  g_error = 0;
  g_display = dpy;
  g_previous = XSetErrorHandler(on_error);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSetErrorHandler(g_previous.load());
  g_display = nullptr;
}

int X11ErrorTrap::error() const { return g_error.load(); }

std::string X11ErrorTrap::error_text() const {
  char buf[256] = {0};
  XGetErrorText(dpy_, g_error.load(), buf, sizeof buf);
  return buf;
}

}  // namespace velto::platform::x11
