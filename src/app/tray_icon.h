// The tray icon's picture: an orange drop with a small face under three short blue strokes,
// drawn at build time by manifest/icons/draw_tray_icon.cpp.
#pragma once

#include "shell/tray.h"

namespace velto::app {

const shell::TrayIconRgba& tray_icon_picture();

}  // namespace velto::app
