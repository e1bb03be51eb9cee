// A window with one focused multi-line text field, for tests that send it keys or paste into it.
//
//   text_target [--out FILE] [--clipboard TEXT]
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

#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
