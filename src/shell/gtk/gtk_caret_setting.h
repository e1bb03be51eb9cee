// A session that asks for carets that do not blink gets them without WebKit redrawing for it.
//
// WebKitGTK 2.50 reads gtk-cursor-blink; with it off, a focused field's caret stands still but
// the web process and the shell pass messages at the display's rate for as long as the field
// has the focus (1.4 s of CPU per 30 s on the name step, against 0.7 s with it blinking). A
// blink time too long to ever come round gives the same still caret for nothing.
//
// Call once after GTK is initialised, before the first view: it changes this process's
// GtkSettings only, and only when the session's carets do not blink.
//
// Threads: main thread only.
#pragma once

namespace velto::shell {

void keep_unblinking_carets_cheap();

}  // namespace velto::shell
