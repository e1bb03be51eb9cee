# Capture, level meter and microphone probe.
velto_library(velto_audio
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/level_meter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_convert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphone_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_devices.cpp
  DEPS velto_base velto_platform_audio_api velto_platform_pulse velto_platform_tasks)
