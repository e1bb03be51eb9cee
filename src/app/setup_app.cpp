#include "app/setup_app.h"

#include "app/settings_sync.h"
#include "app/tray_menu.h"
#include "engine/hotkey_registration.h"
#include "platform/fs/leftover_files.h"
#include "shell/overlay_window.h"
#include "store/app_state.h"
#include "store/settings_file.h"

namespace velto::app {

Result<void> setup_app(shell::AppHandle& app) {
  // What saves and downloads of a run that was killed, or quit mid-download, left behind.
  if (auto dir = app.app_data_dir()) {
    platform::fs::remove_leftovers(*dir);
    platform::fs::remove_leftovers(*dir / "models");
  }
  const store::Config config = store::load_config(app);
  auto& state = app.state<store::AppState>();
  copy_settings_to_state(state, config, OverlayShapeCopy::Include);

  // A text that does not parse keeps the initial shortcut; apply_hotkey reports it.
  if (auto parsed = app.global_shortcut().parse(config.hotkey)) state.hotkey.set(*parsed);
  engine::apply_hotkey(app, config.hotkey);

  if (auto overlay = app.get_window("overlay")) (void)overlay->set_ignore_cursor_events(true);
  shell::apply_overlay_shape(app, config.overlayShape);
  (void)app.set_prefer_dark(config.theme.dark);

  return build_tray(app);
}

}  // namespace velto::app
