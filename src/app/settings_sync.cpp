/*
 * Copies a settings record into AppState field by field, turning the compute and trigger-mode
 * texts into flags and copying the overlay shape only when the caller asks.
 */
#include "app/settings_sync.h"

namespace velto::app {

bool compute_uses_gpu(std::string_view compute) {
  if (compute.size() != 3) return false;
  constexpr std::string_view gpu = "gpu";
  for (size_t i = 0; i < 3; ++i) {
    char c = compute[i];
    // The lowering is ASCII only: "GPU" and "gPu" match, but no byte outside A–Z is ever folded.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != gpu[i]) return false;
  }
  return true;
}

bool trigger_mode_is_toggle(std::string_view trigger_mode) { return trigger_mode == "Toggle"; }

void copy_settings_to_state(store::AppState& state, const store::Config& config, OverlayShapeCopy shape) {
  state.model.set(config.model);
  state.use_gpu.store(compute_uses_gpu(config.compute));
  state.polish.set(config.polish);
  state.transcribe.set(config.transcribe);
  state.mic_device.set(config.micDevice);
  state.toggle_mode.set(trigger_mode_is_toggle(config.triggerMode));
  // Leave keeps the current shape in AppState, so set_config can still compare it with the new
  // one.
  if (shape == OverlayShapeCopy::Include) state.overlay_shape.set(config.overlayShape);
  state.language.set(config.language);
  state.auto_detect_language.store(config.autoDetectLanguage);
}

}  // namespace velto::app
