// The program's tray item as other programs see it on the session bus (StatusNotifierItem with a
// dbusmenu), for the tests and benchmarks that drive the running program.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::test {

// The program's tray item: its bus name and menu path.
struct TrayItem {
  std::string bus_name;
  std::string menu_path;
};

// The first connection on the bus that offers the program's item; none when none does yet.
std::optional<TrayItem> find_tray_item(GDBusConnection* bus);

// The menu's top-level items as (id, label); empty when the menu cannot be read.
std::vector<std::pair<int, std::string>> menu_items(GDBusConnection* bus, const TrayItem& item);

// The id of the item with this label; none when the menu has no such item.
std::optional<int> menu_item_id(GDBusConnection* bus, const TrayItem& item, const std::string& label);

// A click on the item, as a tray host sends it.
void click_menu_item(GDBusConnection* bus, const TrayItem& item, int id);

}  // namespace velto::test
