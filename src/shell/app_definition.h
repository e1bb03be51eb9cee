// The application's fixed description, as the shell reads it: identity, windows in creation
// order, the default window icon, the updater's settings and the page permissions.
// Plain values; build_app_manifest (manifest/) fills one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/permissions.h"

namespace velto::shell {

struct WindowDefinition {
  std::string label;
  std::string page;  // a key of the asset table without its leading "/"
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool centered = false;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool transparent = false;
  // A transparent window whose page draws translucent content that changes while it is shown.
  bool translucent_content = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;                // base64 of a minisign public-key file
  std::string windows_install_mode;  // "passive"
};

inline constexpr int kIconSide = 32;
using IconRgba = std::array<uint8_t, kIconSide * kIconSide * 4>;  // rows top to bottom, straight alpha

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  IconRgba default_icon{};
  UpdaterSettings updater;
  PermissionSet permissions;
  // None: the shell adds no content-security policy to the pages.
  std::optional<std::string> content_security_policy;
};

}  // namespace velto::shell
