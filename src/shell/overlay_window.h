// Size, place and show the overlay window (the one labelled "overlay"), over the shell interface:
// the program shapes it, the dictation engine shows and hides it. Both operations never fail and
// never focus it.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace velto::shell {

struct OverlayGeometry {
  double width = 0, height = 0;  // logical pixels
  bool acrylic = false;
};

// "bar" and "orb" by exact match; every other text is the pill.
OverlayGeometry overlay_geometry(std::string_view shape);
// Centred, 90 logical pixels above the bottom of a monitor of the given physical size and scale.
LogicalPosition overlay_position(const OverlayGeometry& g, const Monitor& m);

// Main thread. Resizes and re-places "overlay" for the shape.
void apply_overlay_shape(AppHandle& app, std::string_view shape);
// Any thread. Requests are carried out on the main thread in the order made.
void set_overlay_visible(AppHandle& app, bool visible);

}  // namespace velto::shell
