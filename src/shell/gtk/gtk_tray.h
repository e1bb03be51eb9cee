// The tray on a freedesktop desktop: a StatusNotifierItem with a D-Bus menu, through
// libayatana-appindicator3 (which falls back to the older system-tray protocol on its own).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/tray.h"

namespace velto::shell {

class AppHandle;

class GtkTray : public Tray {
 public:
  // app is the handle menu events are delivered with; identifier names the icons' D-Bus ids.
  GtkTray(AppHandle& app, std::string identifier);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Result<void> build(TrayIconSpec spec) override;
  bool shown() override;

  struct Icon;

 private:
  AppHandle& app_;
  std::string identifier_;
  std::vector<std::unique_ptr<Icon>> icons_;
};

}  // namespace velto::shell
