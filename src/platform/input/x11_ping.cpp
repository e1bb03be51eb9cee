#include "platform/input/x11_ping.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

#include "platform/x11/x11_error_trap.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/Xlib.h>

namespace velto::platform::input {

bool ping_and_wait(Display* dpy, unsigned long window, unsigned long serial, std::chrono::milliseconds limit) {
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Window root = DefaultRootWindow(dpy);
  {
    x11::X11ErrorTrap trap(dpy);
    // The answer goes to the root window, to clients that listen for its substructure.
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(ping);
    ev.xclient.data.l[1] = static_cast<long>(serial);
    ev.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XSync(dpy, False);
    if (trap.error()) {
      XSelectInput(dpy, root, NoEventMask);
      XSync(dpy, True);
      return false;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  while (!answered) {
    while (!answered && XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      answered = ev.type == ClientMessage && ev.xclient.format == 32 &&
                 ev.xclient.data.l[0] == static_cast<long>(ping) && ev.xclient.data.l[1] == static_cast<long>(serial) &&
                 ev.xclient.data.l[2] == static_cast<long>(window);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    (void)poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
  }
  XSelectInput(dpy, root, NoEventMask);
  // What the root sent meanwhile is of no use here.
  XSync(dpy, True);
  return answered;
}

}  // namespace velto::platform::input
