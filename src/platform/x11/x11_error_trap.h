// Catches the X protocol errors of one connection while a step waits for its outcome.
//
//   install_x11_error_handler();   // once, on the toolkit's thread, after it opened its display
//   X11ErrorTrap trap(dpy);
//   XSync(dpy, False);
//   if (trap.error()) ...   // the X error code, 0 when none came
//
// Xlib has one error handler per process, and the toolkit's ends the process on an error it did
// not expect. Others (WebKit among them) swap it for the span of a call and put back what they
// found; a trap that swapped it too could, on another thread, put back the wrong one and leave
// theirs out while they wait for an error. So ours goes in once and stays: it keeps the errors
// of a connection under a trap and hands every other error to the handler it found. One trap at
// a time per process.
#pragma once

#include <mutex>
#include <string>

typedef struct _XDisplay Display;

namespace velto::platform::x11 {

// Puts the process's handler in place, the first call only; later ones do nothing. A trap makes
// the call itself when nothing did before it.
void install_x11_error_handler();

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
