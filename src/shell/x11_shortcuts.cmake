# Global shortcuts on X11 (passive key grabs, release found by polling the key state).
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)
velto_library(velto_shell_x11_shortcuts SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_global_shortcuts.cpp
  DEPS velto_shell_core X11::X11 Threads::Threads)
