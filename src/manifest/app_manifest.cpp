/*
 * Assembles the fixed application manifest in one call: the product identity and version, two
 * window definitions, the embedded default icon, the updater's endpoint and key, and the
 * permission set of the pages. build_app_manifest fills plain fields in order and hands the
 * permission set to add_permissions last. Nothing here reads the environment or can fail.
 */
#include "manifest/app_manifest.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/build_config.h"
#include "manifest/default_icon.h"

namespace velto::manifest {

namespace {

// Granted to the pages of both windows, by area. Every global-shortcut operation, the
// updater's separate download and install, and every other window operation stay refused.
void add_permissions(shell::PermissionSet& set) {
  // Each operation is stored as its area and its name joined by a dot, so area("event", {"emit"})
  // adds "event.emit". Any operation not in these lists is absent from the set.
  auto area = [&](std::string_view name, std::initializer_list<std::string_view> ops) {
    for (auto op : ops) set.operations.insert(std::string(name) + "." + std::string(op));
  };
  // clang-format off
  area("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"});
  area("event", {"emit", "emit_to", "listen", "unlisten"});
  area("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  area("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"});
  area("opener", {"open_url", "reveal_item_in_dir"});
  area("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  area("process", {"exit", "restart"});
  area("resources", {"close"});
  area("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"});
  // Only the combined download_and_install is listed here; the updater's separate download and
  // install operations are not, so they are refused.
  area("updater", {"check", "download_and_install"});
  area("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  area("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                  "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                  "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize",
                  "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                  "scene_identifier", "start_dragging", "theme", "title", "toggle_maximize"});
  // clang-format on
  set.windows = {"main", "overlay"};
  // Pages may open only URLs that match these patterns: mail and phone links, and web addresses
  // over http or https.
  set.opener_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
}

}  // namespace

shell::AppManifest build_app_manifest() {
  shell::AppManifest m;
  m.product_name = "Velto";
  m.version = kVersion;
  m.identifier = "app.karnu.velto";

  // The main window is frameless and transparent with a shadow. It is centred and focused at
  // start, and cannot be resized below 940 by 600.
  shell::WindowDefinition main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Velto";
  main.size = {1080, 760};
  main.min_size = shell::LogicalSize{940, 600};
  main.centered = true;
  main.resizable = true;
  main.visible = true;
  main.focused = true;
  main.decorations = false;
  main.transparent = true;
  main.shadow = true;
  main.always_on_top = false;
  main.skip_taskbar = false;

  // The overlay starts hidden and unfocused, stays above other windows and is left out of the
  // taskbar. Its size is fixed, and it sets no minimum size.
  shell::WindowDefinition overlay;
  overlay.label = "overlay";
  overlay.page = "overlay.html";
  overlay.title = "Velto Overlay";
  overlay.size = {360, 150};
  overlay.centered = false;
  overlay.resizable = false;
  overlay.visible = false;
  overlay.focused = false;
  overlay.decorations = false;
  overlay.transparent = true;
  overlay.translucent_content = true;
  overlay.shadow = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;

  m.windows = {main, overlay};
  // The build stops if the embedded icon's byte count differs from the size of the IconRgba array,
  // so the memcpy below always fills the whole array exactly.
  static_assert(sizeof kDefaultIcon == std::tuple_size_v<shell::IconRgba>);
  std::memcpy(m.default_icon.data(), kDefaultIcon, sizeof kDefaultIcon);
  m.updater.endpoints = {kUpdateUrl};
  m.updater.pubkey = kUpdatePubkey;
  m.updater.windows_install_mode = "passive";
  add_permissions(m.permissions);
  return m;
}

}  // namespace velto::manifest
