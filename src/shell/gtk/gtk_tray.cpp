#include "shell/gtk/gtk_tray.h"

#include <cstdio>
#include <filesystem>

#include <gdk/gdkx.h>
// Xlib names that clash with ours.
#undef None
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/app_handle.h"

namespace velto::shell {

namespace {

constexpr const char* kIconName = "velto-tray";

std::string gerror_text(GError* e, const char* fallback) {
  std::string text = e && e->message ? e->message : fallback;
  if (e) g_error_free(e);
  return text;
}

// A notification watcher takes items whether or not a host is there to show them.
bool notification_host_registered() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  g_object_unref(bus);
  // A watcher without the property: that it took the item is all there is to go by.
  if (!reply) return true;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// Without a watcher the indicator falls back to a status icon, which only a system tray shows.
bool system_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != 0;
}

}  // namespace

// One icon: the indicator, its menu and the private folder that holds its picture (the
// notification host reads pictures by file name).
struct GtkTray::Icon {
  GtkTray* tray = nullptr;
  TrayIconSpec::MenuHandler handler;
  std::vector<std::string> item_ids;  // index is the item's position in the menu
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  std::string folder;

  ~Icon() {
    if (indicator) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu) g_object_unref(menu);
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
};

namespace {

struct ItemSlot {
  GtkTray::Icon* icon;
  size_t index;
};

Result<std::string> write_picture(const TrayIconRgba& rgba, std::string& folder_out) {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("velto-tray-XXXXXX", &error);  // mode 0700
  if (!folder) return err("tray: picture folder: " + gerror_text(error, "cannot create"));
  folder_out = folder;
  g_free(folder);
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSide, kTrayIconSide,
                                                kTrayIconSide * 4);
  g_bytes_unref(bytes);
  if (!pixbuf) return err("tray: picture: cannot be made");
  const std::string file = folder_out + "/" + kIconName + ".png";
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return err("tray: picture: " + gerror_text(error, "cannot be written"));
  return folder_out;
}

}  // namespace

GtkTray::GtkTray(AppHandle& app, std::string identifier) : app_(app), identifier_(std::move(identifier)) {}

GtkTray::~GtkTray() = default;

Result<void> GtkTray::build(TrayIconSpec spec) {
  auto icon = std::make_unique<Icon>();
  icon->tray = this;
  icon->handler = std::move(spec.on_menu_event);

  icon->menu = gtk_menu_new();
  if (!icon->menu) return err("menu: cannot be created");
  g_object_ref_sink(icon->menu);
  for (const auto& item : spec.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    if (!widget) return err("menu: item " + item.id + " cannot be created");
    gtk_widget_set_sensitive(widget, item.enabled);
    icon->item_ids.push_back(item.id);
    auto* slot = new ItemSlot{icon.get(), icon->item_ids.size() - 1};
    g_signal_connect_data(
        widget, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* s = static_cast<ItemSlot*>(data);
          if (s->icon->handler) s->icon->handler(s->icon->tray->app_, s->icon->item_ids[s->index]);
        }),
        slot, [](gpointer data, GClosure*) { delete static_cast<ItemSlot*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), widget);
    gtk_widget_show(widget);
  }

  VELTO_TRY(folder, write_picture(spec.picture, icon->folder));
  // Without a notification host the indicator falls back to a status icon and looks for its
  // folder in the icon theme's search path; when the folder is missing there, that search reads
  // past the end of the list (and crashes under AddressSanitizer). With the folder already on
  // the path the search stops at it, and the fallback icon finds its picture.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), folder.c_str());
  // D-Bus object paths take letters, digits and "_" only.
  std::string id = identifier_ + "_" + std::to_string(icons_.size() + 1);
  for (char& c : id)
    if (!g_ascii_isalnum(c)) c = '_';
  icon->indicator = app_indicator_new_with_path(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                folder.c_str());
  if (!icon->indicator) return err("tray: the icon cannot be created");
  app_indicator_set_icon_full(icon->indicator, kIconName, spec.tooltip.c_str());
  // The notification item's title is what hosts show on hover.
  app_indicator_set_title(icon->indicator, spec.tooltip.c_str());
  app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
  app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
  icons_.push_back(std::move(icon));
  return ok();
}

bool GtkTray::shown() {
  if (icons_.empty()) return false;
  bool connected = false;
  for (const auto& icon : icons_) {
    gboolean c = FALSE;
    g_object_get(icon->indicator, "connected", &c, nullptr);
    connected = connected || c;
  }
  if (connected) return notification_host_registered();
  return system_tray_present();
}

}  // namespace velto::shell
