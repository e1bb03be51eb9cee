# The real shell: GTK 3 windows holding WebKitGTK 4.1 webviews.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(VELTO_BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec libbrotlienc)

# The page-side bridge script, compiled in as one text.
set(_bridge_js ${CMAKE_CURRENT_SOURCE_DIR}/gtk_bridge_script.js)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_bridge_js})
file(READ ${_bridge_js} VELTO_BRIDGE_JS)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/shell/bridge_script_source.cpp
  CONTENT "// Generated from src/shell/gtk_bridge_script.js.\nnamespace velto::shell {\nextern const char* const kBridgeScriptSource;\nconst char* const kBridgeScriptSource = R\"velto_js(@VELTO_BRIDGE_JS@)velto_js\";\n}\n"
  @ONLY)

# What every shell shares that needs no toolkit: permissions, assets, page calls, the bridge's protocol.
velto_library(velto_shell_bridge
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/asset_table.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/page_call.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bridge_message.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bridge_protocol.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/refusing_shortcuts.cpp
    ${CMAKE_BINARY_DIR}/generated/shell/bridge_script_source.cpp
  DEPS velto_shell_core nlohmann_json::nlohmann_json PkgConfig::VELTO_BROTLI)

pkg_check_modules(VELTO_GTK IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(VELTO_APPINDICATOR IMPORTED_TARGET GLOBAL ayatana-appindicator3-0.1)
if(VELTO_GTK_FOUND AND VELTO_APPINDICATOR_FOUND)
  velto_library(velto_shell_gtk
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_main_queue.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_clipboard.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_asset_scheme.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_window.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_page_operations.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_opener.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_tray.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/gtk_shell.cpp
    DEPS velto_shell_bridge velto_shell_core velto_shell_updater velto_base PkgConfig::VELTO_GTK PkgConfig::VELTO_APPINDICATOR)
else()
  message(WARNING "gtk+-3.0, webkit2gtk-4.1 or ayatana-appindicator3 not found: the real shell is not built (run scripts/setup)")
endif()
