// Catches the X protocol errors of one connection while a step waits for its outcome.
//
//   X11ErrorTrap trap(dpy);
//   XSync(dpy, False);
//   if (trap.error()) ...   // the X error code, 0 when none came
//
// Xlib has one error handler per process, and its default one ends the process; the GTK shell
// installs its own. The trap puts its handler in place for its own span and hands every other
// connection's errors to the handler that was there before. One trap at a time per process.
#pragma once

#include <mutex>
#include <string>

typedef struct _XDisplay Display;

namespace velto::platform::x11 {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* dpy);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The first error code caught so far, 0 when none.
  int error() const;
  // The server's words for the first error caught.
  std::string error_text() const;

 private:
  std::lock_guard<std::mutex> lock_;
  Display* dpy_;
};

}  // namespace velto::platform::x11
