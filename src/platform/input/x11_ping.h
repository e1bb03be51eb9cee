// Asks a top-level window's program whether it has read its events: a _NET_WM_PING, whose
// answer comes once the program has worked through every event queued for it before the ping.
//
//   if (ping_and_wait(dpy, window, serial, 3s)) ...   // the program read what came before
//
// Only for windows whose WM_PROTOCOLS hold _NET_WM_PING. Selects the root window's substructure
// events on dpy for the span of the call (the answer goes to the root), and drops what the root
// sent meanwhile. Thread-safety: one call at a time per connection.
#pragma once

#include <chrono>

typedef struct _XDisplay Display;

namespace velto::platform::input {

// True when the answer with this serial came within limit; false on no answer or an X error.
bool ping_and_wait(Display* dpy, unsigned long window, unsigned long serial, std::chrono::milliseconds limit);

}  // namespace velto::platform::input
