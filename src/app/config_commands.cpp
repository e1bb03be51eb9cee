/*
 * Serves the pages' reads and writes of the settings record. get_config sends the stored record as
 * JSON. set_config copies the new record into the shared state, applies the hotkey, overlay shape
 * and theme, saves the record, and only after a successful save notifies every page and resolves.
 */
#include "app/config_commands.h"

#include "app/settings_sync.h"
#include "engine/hotkey_registration.h"
#include "shell/overlay_window.h"
#include "store/app_state.h"
#include "store/config_json.h"
#include "store/settings_file.h"

namespace velto::app {

namespace {

void reply_config(shell::Reply& reply, const store::Config& config) {
  auto text = store::serialize_config(config);
  if (!text) return reply.reject(text.error());
  reply.resolve_json(std::move(*text));
}

}  // namespace

void get_config(shell::AppHandle& app, shell::Reply& reply) { reply_config(reply, store::load_config(app)); }

void set_config(shell::AppHandle& app, const store::Config& config, shell::Reply& reply) {
  auto& state = app.state<store::AppState>();
  copy_settings_to_state(state, config, OverlayShapeCopy::Leave);

  engine::apply_hotkey(app, config.hotkey);

  bool shape_changed = false;
  {
    auto held = state.overlay_shape.lock();
    // The shape is compared under the lock and applied after the lock is released, so an unchanged
    // shape is never reapplied.
    if (*held != config.overlayShape) {
      *held = config.overlayShape;
      shape_changed = true;
    }
  }
  if (shape_changed) shell::apply_overlay_shape(app, config.overlayShape);
  (void)app.set_prefer_dark(config.theme.dark);

  // A failed save rejects the call after the live state has already taken the new values.
  if (auto saved = store::save_config(app, config); !saved) return reply.reject(saved.error());

  if (auto payload = store::serialize_config(config)) (void)app.emit_all("config:changed", std::move(*payload));
  reply.resolve(nullptr);
}

}  // namespace velto::app
