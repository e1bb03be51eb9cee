// Size, place and show the overlay window. Both operations never fail and never focus it.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace velto::app {

struct OverlayGeometry {
  double width = 0, height = 0;  // logical pixels
  bool acrylic = false;
};

// "bar" and "orb" by exact match; every other text is the pill.
OverlayGeometry overlay_geometry(std::string_view shape);
// Centred, 90 logical pixels above the bottom of a monitor of the given physical size and scale.
shell::LogicalPosition overlay_position(const OverlayGeometry& g, const shell::Monitor& m);

// Main thread. Resizes and re-places "overlay" for the shape.
void apply_overlay_shape(shell::AppHandle& app, std::string_view shape);
// Any thread. Requests are carried out on the main thread in the order made.
void set_overlay_visible(shell::AppHandle& app, bool visible);

}  // namespace velto::app
