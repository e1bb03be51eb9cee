/*
 * Finds the program's tray item on the session bus and drives its menu as a tray host would.
 * find_tray_item asks the bus for every name, then asks each unique connection for the Menu
 * property of the item at a fixed object path. The first one that answers gives the bus name and
 * menu path that menu_items, menu_item_id and click_menu_item then use. Each call blocks with its
 * own time limit; a failed call gives none or an empty list, and a failed click is ignored.
 */
#include "desktop/tray_bus.h"

namespace velto::test {

namespace {
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/app_karnu_velto_1";
}  // namespace

std::optional<TrayItem> find_tray_item(GDBusConnection* bus) {
  GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!names) return std::nullopt;
  std::optional<TrayItem> found;
  GVariantIter* it = nullptr;
  const char* name = nullptr;
  g_variant_get(names, "(as)", &it);
  // Only unique names (those starting with ':') are asked, so no connection is asked twice under a
  // well-known name it also holds; the loop stops at the first answer.
  while (!found && g_variant_iter_next(it, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* menu = g_dbus_connection_call_sync(bus, name, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                                                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // A connection with no object at that path, or without that property, answers with an error,
    // and the search moves on to the next name.
    if (!menu) continue;
    GVariant* inner = nullptr;
    g_variant_get(menu, "(v)", &inner);
    found = TrayItem{name, g_variant_get_string(inner, nullptr)};
    g_variant_unref(inner);
    g_variant_unref(menu);
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  return found;
}

std::vector<std::pair<int, std::string>> menu_items(GDBusConnection* bus, const TrayItem& item) {
  std::vector<std::pair<int, std::string>> out;
  // Asks for the layout from the root item (id 0) at unlimited depth (-1), with an empty property
  // list, which asks for every property.
  GVariant* layout = g_dbus_connection_call_sync(bus, item.bus_name.c_str(), item.menu_path.c_str(),
                                                 "com.canonical.dbusmenu", "GetLayout",
                                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!layout) return out;
  // The reply is (u(ia{sv}av)): child 1 is the root item, and its child 2 holds the top-level
  // items, each boxed in a variant.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    int id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, nullptr);
    const char* label = nullptr;
    // Items with no label are left out of the list.
    if (g_variant_lookup(props, "label", "&s", &label) && label) out.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return out;
}

std::optional<int> menu_item_id(GDBusConnection* bus, const TrayItem& item, const std::string& label) {
  // When labels repeat, the first item in menu order wins.
  for (const auto& [id, text] : menu_items(bus, item))
    if (text == label) return id;
  return std::nullopt;
}

void click_menu_item(GDBusConnection* bus, const TrayItem& item, int id) {
  // Sends "clicked" with an int32 0 as its data and a timestamp of 0.
  GVariant* r = g_dbus_connection_call_sync(bus, item.bus_name.c_str(), item.menu_path.c_str(),
                                            "com.canonical.dbusmenu", "Event",
                                            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

}  // namespace velto::test
