// Carries a settings record into AppState, the way start-up and set_config both do it.
#pragma once

#include <string_view>

#include "store/app_state.h"
#include "store/records.h"

namespace velto::app {

// Whether the overlay shape travels too: start-up copies it, set_config compares it itself.
enum class OverlayShapeCopy { Include, Leave };

// Each locked field under its own lock, released before the next; the plain flags without one.
void copy_settings_to_state(store::AppState& state, const store::Config& config, OverlayShapeCopy shape);

// "gpu" in any ASCII letter case, exactly three bytes.
bool compute_uses_gpu(std::string_view compute);
// Exactly "Toggle"; every other text is push-to-talk.
bool trigger_mode_is_toggle(std::string_view trigger_mode);

}  // namespace velto::app
