/*
 * Describes the window that holds the input focus. It walks up from the focus window through its
 * parents to the first window that has a class hint or WM protocols. For that window it reads the
 * class, whether it takes _NET_WM_PING, and its _NET_WM_PID. Every request runs under an error
 * trap, and any X error during the walk yields an empty result.
 */
#include "platform/x11/x11_focused_window.h"

#include <algorithm>

#include "platform/x11/x11_error_trap.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

long window_pid(Display* dpy, Window w) {
  // True only looks the atom up without creating it. If the server has no such atom, the answer is
  // 0 and the pid stays 0.
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
  if (pid_atom == 0) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    // Takes a single 32-bit value only. Xlib returns format-32 data as longs, hence the unsigned
    // long read.
    if (format == 32 && n == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

}  // namespace

FocusedWindow focused_window(Display* dpy) {
  X11ErrorTrap trap(dpy);
  FocusedWindow out;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  // False creates the atom if it is missing, so the comparison below always has a real atom.
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  const Window root = DefaultRootWindow(dpy);
  // Stops at no window, PointerRoot or the root window, which leaves the default result with
  // window 0.
  for (Window w = focus; w != 0 && w != PointerRoot && w != root;) {
    XClassHint hint{};
    const bool has_class = XGetClassHint(dpy, w, &hint) != 0;
    if (has_class) {
      out.res_name = hint.res_name ? hint.res_name : "";
      out.res_class = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    Atom* list = nullptr;
    int n = 0;
    if (XGetWMProtocols(dpy, w, &list, &n)) {
      out.answers_ping = std::find(list, list + n, ping) != list + n;
      XFree(list);
    }
    // A window with neither a class hint nor protocols is passed over for its parent.
    if (has_class || n > 0) {
      out.window = w;
      out.pid = window_pid(dpy, w);
      break;
    }
    Window parent = 0, root_ret = 0, *children = nullptr;
    unsigned count = 0;
    // A failed tree query ends the walk with whatever was gathered so far.
    if (!XQueryTree(dpy, w, &root_ret, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  // XSync waits for the server's replies, so every error from the walk reaches the trap before it
  // is checked.
  XSync(dpy, False);
  if (trap.error()) return {};
  return out;
}

}  // namespace velto::platform::x11
