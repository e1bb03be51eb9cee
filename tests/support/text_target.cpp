// A window with one focused multi-line text field, for tests that send it keys or paste into it.
//
//   text_target [--out FILE] [--clipboard TEXT]
//   text_target --late-reader MS [--out FILE]
//
// With --late-reader the window is a plain Xlib one instead, of a program that answers no ping
// (no _NET_WM_PING in its WM_PROTOCOLS) and reads its keys late: after each keyboard mapping
// change it sleeps MS milliseconds before it reloads the map and reads on, so every key is looked
// up in the map as it is by then. It understands the same lines except "clipboard".
//
// Protocol, one line each way:
//   stdout "ready"          once the window is active and the field has the keyboard focus
//                           (and, with --clipboard, this program owns the CLIPBOARD with TEXT)
//   FILE                    after every change, the field's whole UTF-8 text, byte for byte,
//                           replaced at once (written beside it, then renamed)
//   stdin "clear"           empties the field; answers "cleared" once FILE is empty
//   stdin "clipboard TEXT"  puts TEXT (the rest of the line) on the CLIPBOARD; answers "owned"
//   stdin "text"            answers "text N" then exactly N bytes: the field's text
//   stdin "quit", or EOF    ends the program (exit status 0)
// Diagnostics go to stderr.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

struct Target {
  GtkWidget* window = nullptr;
  GtkTextBuffer* buffer = nullptr;
  GtkWidget* view = nullptr;
  std::string out;
  bool ready_said = false;
  guint write_pending = 0;  // an idle write is queued
};

std::string field_text(Target& t) {
  GtkTextIter begin, end;
  gtk_text_buffer_get_bounds(t.buffer, &begin, &end);
  gchar* s = gtk_text_buffer_get_text(t.buffer, &begin, &end, TRUE);
  std::string text(s);
  g_free(s);
  return text;
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void write_out(Target& t) {
  if (t.out.empty()) return;
  const std::string text = field_text(t);
  const std::string tmp = t.out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && std::fclose(f) != 0) f = nullptr;
  if (!written || !f || std::rename(tmp.c_str(), t.out.c_str()) != 0)
    std::fprintf(stderr, "text_target: cannot write %s\n", t.out.c_str());
}

// Many keys in a row make one write, once the window has handled the events that wait.
void schedule_write(Target& t) {
  if (t.write_pending || t.out.empty()) return;
  t.write_pending = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto& t = *static_cast<Target*>(data);
        t.write_pending = 0;
        write_out(t);
        return G_SOURCE_REMOVE;
      },
      &t);
}

void maybe_ready(Target& t) {
  if (t.ready_said) return;
  if (gtk_window_is_active(GTK_WINDOW(t.window)) && gtk_widget_is_focus(t.view)) {
    t.ready_said = true;
    say("ready");
  }
}

void own_clipboard(const std::string& text) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  // Others see the new owner once the server has the request.
  gdk_display_sync(gdk_display_get_default());
}

gboolean on_stdin(GIOChannel* ch, GIOCondition, gpointer data) {
  auto& t = *static_cast<Target*>(data);
  gchar* line = nullptr;
  gsize len = 0;
  const GIOStatus st = g_io_channel_read_line(ch, &line, &len, nullptr, nullptr);
  if (st == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  if (st != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string cmd(line, len);
  g_free(line);
  if (!cmd.empty() && cmd.back() == '\n') cmd.pop_back();
  if (cmd == "quit") {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (cmd == "clear") {
    gtk_text_buffer_set_text(t.buffer, "", 0);
    if (t.write_pending) g_source_remove(t.write_pending);
    t.write_pending = 0;
    write_out(t);
    say("cleared");
  } else if (cmd.rfind("clipboard ", 0) == 0) {
    own_clipboard(cmd.substr(std::strlen("clipboard ")));
    say("owned");
  } else if (cmd == "text") {
    const std::string text = field_text(t);
    std::printf("text %zu\n", text.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "text_target: unknown command: %s\n", cmd.c_str());
  }
  return G_SOURCE_CONTINUE;
}

void write_file(const std::string& out, const std::string& text) {
  if (out.empty()) return;
  const std::string tmp = out + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && std::fclose(f) != 0) f = nullptr;
  if (!written || !f || std::rename(tmp.c_str(), out.c_str()) != 0)
    std::fprintf(stderr, "text_target: cannot write %s\n", out.c_str());
}

// The plain Xlib window of --late-reader.
int run_late_reader(int delay_ms, const std::string& out) {
  // The core keyboard protocol: Xlib keeps the map it fetched until told of a change, and
  // fetches it anew at the first key looked up after that.
  setenv("XKB_DISABLE", "1", 1);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "text_target: no X display\n");
    return 1;
  }
  const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 400, 0, 0, 0xffffff);
  XStoreName(dpy, win, "velto late reader");
  XClassHint hint{const_cast<char*>("late_reader"), const_cast<char*>("LateReader")};
  XSetClassHint(dpy, win, &hint);
  Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win, &del, 1);
  XWMHints wm{};
  wm.flags = InputHint;
  wm.input = True;
  XSetWMHints(dpy, win, &wm);
  XSelectInput(dpy, win, KeyPressMask | FocusChangeMask | StructureNotifyMask);
  XMapWindow(dpy, win);
  XFlush(dpy);

  std::string text;
  std::string in_buf;
  bool ready = false;
  write_file(out, text);
  for (;;) {
    bool changed = false;
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify) {
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
      } else if (ev.type == FocusIn && !ready && ev.xfocus.detail != NotifyPointer) {
        ready = true;
        say("ready");
      } else if (ev.type == MappingNotify) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        XRefreshKeyboardMapping(&ev.xmapping);
      } else if (ev.type == KeyPress) {
        KeySym ks = NoSymbol;
        char buf[16];
        XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
        gunichar c = ks == XK_Return ? U'\n' : ks == XK_Tab ? U'\t' : gdk_keyval_to_unicode(static_cast<guint>(ks));
        if (ks == NoSymbol) std::fprintf(stderr, "text_target: key code %u has no symbol\n", ev.xkey.keycode);
        if (c != 0) {
          char utf8[8];
          text.append(utf8, static_cast<size_t>(g_unichar_to_utf8(c, utf8)));
          changed = true;
        }
      }
    }
    if (changed) write_file(out, text);
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0) continue;
    if (fds[1].revents) {
      char chunk[4096];
      const ssize_t n = read(0, chunk, sizeof chunk);
      if (n <= 0) break;
      in_buf.append(chunk, static_cast<size_t>(n));
      size_t nl;
      bool quit = false;
      while ((nl = in_buf.find('\n')) != std::string::npos) {
        const std::string cmd = in_buf.substr(0, nl);
        in_buf.erase(0, nl + 1);
        if (cmd == "quit") {
          quit = true;
        } else if (cmd == "clear") {
          text.clear();
          write_file(out, text);
          say("cleared");
        } else if (cmd == "text") {
          std::printf("text %zu\n", text.size());
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
        } else {
          std::fprintf(stderr, "text_target: unknown command: %s\n", cmd.c_str());
        }
      }
      if (quit) break;
    }
  }
  XCloseDisplay(dpy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--late-reader") == 0) {
    std::string out;
    if (argc == 5 && std::strcmp(argv[3], "--out") == 0) out = argv[4];
    return run_late_reader(std::atoi(argv[2]), out);
  }
  // The simple input method turns every keysym into its character; no input-method server here.
  g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
  gtk_init(&argc, &argv);
  Target t;
  const char* clipboard = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      t.out = argv[++i];
    } else if (a == "--clipboard" && i + 1 < argc) {
      clipboard = argv[++i];
    } else {
      std::fprintf(stderr, "usage: text_target [--out FILE] [--clipboard TEXT]\n");
      return 2;
    }
  }

  t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(t.window), "velto text target");
  gtk_window_set_default_size(GTK_WINDOW(t.window), 640, 400);
  t.view = gtk_text_view_new();
  t.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(t.view));
  gtk_container_add(GTK_CONTAINER(t.window), t.view);
  g_signal_connect(t.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(t.buffer, "changed", G_CALLBACK(+[](Target* t) { schedule_write(*t); }), &t);
  g_signal_connect_swapped(t.window, "notify::is-active", G_CALLBACK(+[](Target* t) { maybe_ready(*t); }), &t);
  g_signal_connect_swapped(t.view, "notify::is-focus", G_CALLBACK(+[](Target* t) { maybe_ready(*t); }), &t);

  write_out(t);
  if (clipboard) {
    own_clipboard(clipboard);
  }
  gtk_widget_show_all(t.window);
  gtk_widget_grab_focus(t.view);
  // Stamped with the server's time now: a window manager that guards against focus stealing
  // would hold back a window older than the last key event it saw (the tests send many).
  gtk_window_present_with_time(GTK_WINDOW(t.window), gdk_x11_get_server_time(gtk_widget_get_window(t.window)));

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &t);
  maybe_ready(t);
  gtk_main();
  g_io_channel_unref(in);
  return 0;
}
