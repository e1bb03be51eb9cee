#include "shell/gtk/gtk_caret_setting.h"

#include <gtk/gtk.h>

namespace velto::shell {

void keep_unblinking_carets_cheap() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean blink = TRUE;
  g_object_get(settings, "gtk-cursor-blink", &blink, nullptr);
  if (blink) return;
  // WebKit blinks at half this many milliseconds: about 12 days, with the caret drawn, anew
  // after every key and click.
  g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT, nullptr);
}

}  // namespace velto::shell
