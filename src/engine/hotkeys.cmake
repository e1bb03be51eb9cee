# Hotkey handling, the dictation state machine and its events, hotkey registration, and the
# processing thread's body (process_recording.cpp, whose callees link in beside it).
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

set(_hotkeys_sources
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_handler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_registration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_recording.cpp)
set(_hotkeys_deps velto_store velto_shell_core velto_overlay nlohmann_json::nlohmann_json Threads::Threads)
if(TARGET velto_audio)
  list(APPEND _hotkeys_deps velto_audio)
else()
  # A build without the capture layer still runs dictations; each one records nothing.
  list(APPEND _hotkeys_sources ${CMAKE_CURRENT_LIST_DIR}/capture_unavailable.cpp)
endif()
velto_library(velto_engine_hotkeys SOURCES ${_hotkeys_sources} DEPS ${_hotkeys_deps})
