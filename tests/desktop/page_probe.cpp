// The desktop program with a console into its pages on standard input, for the desktop tests.
// A line "LABEL<TAB>SCRIPT" runs SCRIPT (one line) as an async function in that window's page and
// prints "[probe] LABEL = JSON" or "[probe] LABEL ! ERROR"; every finished page load prints
// "[probe] loaded LABEL", and the start prints "[probe] started". A line "gtk-settings<TAB>NAME"
// prints "[probe] gtk-settings = true" or "= false": that boolean GtkSettings property of this process.
// When the program's run returns, it prints "[probe] returned CODE" and main returns CODE.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/run_app.h"
#include "shell/gtk/gtk_shell.h"

namespace {

void say(const std::string& line) {
  std::printf("[probe] %s\n", line.c_str());
  std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* shell = static_cast<velto::shell::GtkShell*>(data);
  gchar* text = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  if (!text) return G_SOURCE_CONTINUE;
  std::string line(text, length);
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const auto tab = line.find('\t');
  if (tab == std::string::npos) return G_SOURCE_CONTINUE;
  const std::string label = line.substr(0, tab);
  if (label == "gtk-settings") {
    gboolean value = FALSE;
    g_object_get(gtk_settings_get_default(), line.substr(tab + 1).c_str(), &value, nullptr);
    say(label + " = " + (value ? "true" : "false"));
    return G_SOURCE_CONTINUE;
  }
  shell->run_script(label, line.substr(tab + 1),
                    [label](velto::Result<std::string> r) { say(label + (r ? " = " + *r : " ! " + r.error())); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const int code = velto::app::run_app(argc, argv, [](velto::shell::GtkShell& shell) {
    shell.set_page_load_listener([](const std::string& label) { say("loaded " + label); });
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &shell);
    g_io_channel_unref(in);
    say("started");
  });
  say("returned " + std::to_string(code));
  return code;
}
