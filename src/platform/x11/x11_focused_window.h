// Which top-level window has the keyboard focus, and what it says about itself.
//
//   FocusedWindow w = focused_window(dpy);
//   if (w.window && w.res_class == "XTerm") ...
//
// The window is the first one from the focus up to the root that carries WM_CLASS or
// WM_PROTOCOLS (the client's own top-level, below any frame of the window manager). Every field
// is empty (window 0) when the focus is on the root, on nothing, or the windows went away while
// they were asked. Thread-safety: one call at a time per connection.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace velto::platform::x11 {

struct FocusedWindow {
  unsigned long window = 0;
  std::string res_name;       // WM_CLASS's instance part ("xterm", "sakura")
  std::string res_class;      // WM_CLASS's class part ("XTerm", "Sakura")
  bool answers_ping = false;  // WM_PROTOCOLS holds _NET_WM_PING
  long pid = 0;               // _NET_WM_PID, 0 when not set
};

FocusedWindow focused_window(Display* dpy);

}  // namespace velto::platform::x11
