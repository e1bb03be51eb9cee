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

#include "platform/glib/glib_ptr.h"
#include "shell/app_handle.h"

namespace velto::shell {

namespace glib = platform::glib;

namespace {

constexpr const char* kIconName = "velto-tray";

std::string gerror_text(const glib::ErrorPtr& e, const char* fallback) {
  return e && e->message ? e->message : fallback;
}

// A notification watcher takes items whether or not a host is there to show them.
bool notification_host_registered() {
  const glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
  // A watcher without the property: that it took the item is all there is to go by.
  if (!reply) return true;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  const glib::VariantPtr value(inner);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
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
  glib::ObjectPtr<GtkWidget> menu;
  glib::ObjectPtr<AppIndicator> indicator;
  std::string folder;

  ~Icon() {
    if (indicator) app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    // The indicator lets go of its menu and its picture before the picture's folder goes.
    indicator.reset();
    menu.reset();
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
  glib::ErrorPtr error;
  const glib::CharPtr folder(g_dir_make_tmp("velto-tray-XXXXXX", glib::out_ptr(error)));  // mode 0700
  if (!folder) return err("tray: picture folder: " + gerror_text(error, "cannot create"));
  folder_out = folder.get();
  const glib::BytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  const glib::ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                    kTrayIconSide, kTrayIconSide, kTrayIconSide * 4));
  if (!pixbuf) return err("tray: picture: cannot be made");
  const std::string file = folder_out + "/" + kIconName + ".png";
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", glib::out_ptr(error), nullptr))
    return err("tray: picture: " + gerror_text(error, "cannot be written"));
  return folder_out;
}

}  // namespace

GtkTray::GtkTray(AppHandle& app, std::string identifier) : app_(app), identifier_(std::move(identifier)) {}

GtkTray::~GtkTray() = default;

Result<void> GtkTray::build(TrayIconSpec spec) {
  auto icon = std::make_unique<Icon>();
  icon->tray = this;
  icon->handler = std::move(spec.on_menu_event);

  GtkWidget* menu = gtk_menu_new();
  if (!menu) return err("menu: cannot be created");
  icon->menu.reset(GTK_WIDGET(g_object_ref_sink(menu)));
  for (const auto& item : spec.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    if (!widget) return err("menu: item " + item.id + " cannot be created");
    gtk_widget_set_sensitive(widget, item.enabled);
    icon->item_ids.push_back(item.id);
    auto* slot = new ItemSlot{icon.get(), icon->item_ids.size() - 1};
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* s = static_cast<ItemSlot*>(data);
          if (s->icon->handler) s->icon->handler(s->icon->tray->app_, s->icon->item_ids[s->index]);
        }),
        slot, [](gpointer data, GClosure*) { delete static_cast<ItemSlot*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu.get()), widget);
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
  icon->indicator.reset(
      app_indicator_new_with_path(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
  if (!icon->indicator) return err("tray: the icon cannot be created");
  AppIndicator* indicator = icon->indicator.get();
  app_indicator_set_icon_full(indicator, kIconName, spec.tooltip.c_str());
  // The notification item's title is what hosts show on hover.
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(icon->menu.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  icons_.push_back(std::move(icon));
  return ok();
}

bool GtkTray::shown() {
  if (icons_.empty()) return false;
  bool connected = false;
  for (const auto& icon : icons_) {
    gboolean c = FALSE;
    g_object_get(icon->indicator.get(), "connected", &c, nullptr);
    connected = connected || c;
  }
  if (connected) return notification_host_registered();
  return system_tray_present();
}

}  // namespace velto::shell
