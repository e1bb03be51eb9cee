#include "shell/overlay_window.h"

#include <algorithm>

namespace velto::shell {

OverlayGeometry overlay_geometry(std::string_view shape) {
  if (shape == "bar") return {560, 64, true};
  if (shape == "orb") return {160, 160, false};
  return {300, 56, true};
}

LogicalPosition overlay_position(const OverlayGeometry& g, const Monitor& m) {
  const double W = m.width / m.scale_factor;
  const double H = m.height / m.scale_factor;
  return {std::max(0.0, (W - g.width) / 2), std::max(0.0, H - g.height - 90)};
}

void apply_overlay_shape(AppHandle& app, std::string_view shape) {
  auto w = app.get_window("overlay");
  if (!w) return;
  const auto g = overlay_geometry(shape);
  (void)w->set_size({g.width, g.height});
  if (auto mon = w->current_monitor(); mon && mon->has_value()) (void)w->set_position(overlay_position(g, **mon));
  // g.acrylic asks for the acrylic backdrop, a window effect of Windows window handles alone; it is
  // never removed once applied. This platform has no such effect, so nothing is applied here.
}

void set_overlay_visible(AppHandle& app, bool visible) {
  // Always through the main thread's queue, so a request made there never overtakes an earlier one.
  AppHandle* a = &app;
  (void)app.run_on_main_thread([a, visible] {
    auto w = a->get_window("overlay");
    if (!w) return;
    (void)(visible ? w->show() : w->hide());
  });
}

}  // namespace velto::shell
