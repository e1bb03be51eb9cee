/*
 * Builds tray menus item by item. Items with an empty id or text are refused, and so is any id the
 * menu already holds, so each id a menu event reports names exactly one item.
 */
#include "shell/tray.h"

#include <algorithm>

namespace velto::shell {

Result<void> TrayMenu::append(TrayMenuItem item) {
  if (item.id.empty()) return err("menu: an item needs an id");
  if (item.text.empty()) return err("menu: item " + item.id + " needs a text");
  if (std::any_of(items.begin(), items.end(), [&](const TrayMenuItem& i) { return i.id == item.id; }))
    return err("menu: the id " + item.id + " is taken");
  items.push_back(std::move(item));
  return ok();
}

}  // namespace velto::shell
