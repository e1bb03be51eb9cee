/*
 * Builds the tray icon from its picture, a two-item menu and a tooltip, and routes each menu click
 * by item id to showing the main window or exiting.
 */
#include "app/tray_menu.h"

#include "app/tray_icon.h"

namespace velto::app {

Result<void> build_tray(shell::AppHandle& app) {
  shell::TrayMenuItem show{std::string(kTrayShowId), "Open Velto", true, std::nullopt};
  shell::TrayMenuItem quit{std::string(kTrayQuitId), "Quit Velto", true, std::nullopt};
  shell::TrayMenu menu;
  // The first append that fails returns its error, so no tray is built.
  VELTO_TRY_VOID(menu.append(std::move(show)));
  VELTO_TRY_VOID(menu.append(std::move(quit)));
  shell::TrayIconSpec icon;
  icon.picture = tray_icon_picture();
  icon.menu = std::move(menu);
  icon.tooltip = "Velto";
  icon.on_menu_event = &on_tray_menu_event;
  return app.tray().build(std::move(icon));
}

void on_tray_menu_event(shell::AppHandle& app, std::string_view item_id) {
  if (item_id == kTrayShowId) {
    auto main = app.get_window("main");
    // A missing main window makes the click do nothing.
    if (!main) return;
    (void)main->show();
    (void)main->set_focus();
  } else if (item_id == kTrayQuitId) {
    app.exit(0);
  }
}

}  // namespace velto::app
