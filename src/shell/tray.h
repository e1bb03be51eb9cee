// The tray facility: one icon in the desktop's notification area with a menu of plain items.
//
//   TrayMenu menu;
//   menu.append(TrayMenuItem{"show", "Open Velto"});
//   TrayIconSpec icon{pixels, menu, "Velto", [](AppHandle& app, std::string_view id) { ... }};
//   if (auto r = app.tray().build(std::move(icon)); !r) return r;   // fatal for the caller
//
// Thread-safety: build() and shown() belong to the main thread. The handler is called on the main thread,
// one menu event at a time, with the id of the chosen item. The shell keeps every icon it built
// for the life of the application.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velto::shell {

class AppHandle;

inline constexpr int kTrayIconSide = 44;
// Rows top to bottom, 4 bytes a pixel: red, green, blue, straight alpha.
using TrayIconRgba = std::array<uint8_t, kTrayIconSide * kTrayIconSide * 4>;

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
  // Fails for an item without id or text, or with an id the menu already holds.
  Result<void> append(TrayMenuItem item);
};

struct TrayIconSpec {
  using MenuHandler = std::function<void(AppHandle&, std::string_view item_id)>;
  TrayIconRgba picture{};
  TrayMenu menu;
  std::string tooltip;
  MenuHandler on_menu_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon with its menu; an error text when the desktop cannot take it.
  virtual Result<void> build(TrayIconSpec spec) = 0;
  // Whether an icon built here is where the user can reach it now: a notification host or a
  // system tray shows it. Desktops gain and lose these while the program runs.
  virtual bool shown() = 0;
};

}  // namespace velto::shell
