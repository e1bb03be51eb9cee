// Whether a window shown late in the program's start may take the focus. A window the user has
// activated since the start keeps it: the one active now is another than at the start, or its
// last user time (_NET_WM_USER_TIME) is later than the start. The start's own time goes to the
// window manager as the new window's user time, so that its focus-stealing rules judge the
// window as they judge any program's first window.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include <gtk/gtk.h>

namespace velto::shell {

class StartFocus {
 public:
  // Notes the X server's time and the active window now; realized is a realized toplevel of ours.
  void note_start(GtkWidget* realized);
  // Maps the window; it asks for the focus when wanted and the user has not moved on since the start.
  void show(GtkWindow* window, bool wanted) const;

 private:
  bool user_moved_on() const;

  bool noted_ = false;
  uint32_t start_time_ = 0;
  unsigned long active_at_start_ = 0;
};

}  // namespace velto::shell
