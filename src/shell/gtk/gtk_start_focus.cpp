#include "shell/gtk/gtk_start_focus.h"

#include <optional>

#include <gdk/gdkx.h>

#include "platform/x11/x11_error_trap.h"

// Xlib last: its macros would clash with our own names.
#include <X11/Xatom.h>

namespace velto::shell {

namespace {

::Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// A 32-bit property of one value, none when the window has none (or is gone).
std::optional<unsigned long> property32(::Display* dpy, Window w, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual, &format, &n, &after,
                         &data) == Success &&
      data) {
    if (format == 32 && n == 1) out = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return out;
}

Window active_window(::Display* dpy) {
  platform::x11::X11ErrorTrap trap(dpy);
  const auto w = property32(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  XSync(dpy, False);
  return trap.error() || !w ? 0 : *w;
}

// The time of the last user action in the window, read where its toolkit keeps it.
std::optional<uint32_t> user_time(::Display* dpy, Window w) {
  platform::x11::X11ErrorTrap trap(dpy);
  Window holder = w;
  if (auto kept = property32(dpy, w, "_NET_WM_USER_TIME_WINDOW", XA_WINDOW); kept && *kept) holder = *kept;
  auto time = property32(dpy, holder, "_NET_WM_USER_TIME", XA_CARDINAL);
  if (!time && holder != w) time = property32(dpy, w, "_NET_WM_USER_TIME", XA_CARDINAL);
  XSync(dpy, False);
  if (trap.error() || !time) return std::nullopt;
  return static_cast<uint32_t>(*time);
}

bool ours(Window w) { return gdk_x11_window_lookup_for_display(gdk_display_get_default(), w) != nullptr; }

// X times wrap after 49 days: later means less than half the circle ahead.
bool later(uint32_t a, uint32_t b) { return a != b && static_cast<uint32_t>(a - b) < 0x80000000u; }

}  // namespace

void StartFocus::note_start(GtkWidget* realized) {
  ::Display* dpy = x_display();
  GdkWindow* gw = gtk_widget_get_window(realized);
  if (!dpy || !gw) return;
  start_time_ = gdk_x11_get_server_time(gw);
  active_at_start_ = active_window(dpy);
  noted_ = true;
}

bool StartFocus::user_moved_on() const {
  ::Display* dpy = x_display();
  if (!noted_ || !dpy) return false;
  const Window active = active_window(dpy);
  if (active == 0 || ours(active)) return false;
  if (active != active_at_start_) return true;
  const auto time = user_time(dpy, active);
  return time && later(*time, start_time_);
}

void StartFocus::show(GtkWindow* window, bool wanted) const {
  if (!wanted) return gtk_widget_show(GTK_WIDGET(window));
  if (user_moved_on()) {
    // Mapped with a user time of 0, which tells the window manager not to focus it; later
    // shows (the tray's "Open Velto") focus it again.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_set_focus_on_map(window, TRUE);
    return;
  }
  // Shown, then activated, with the start's time as the user's.
  const guint32 time = noted_ ? start_time_ : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window, time);
  gtk_window_present_with_time(window, time);
}

}  // namespace velto::shell
