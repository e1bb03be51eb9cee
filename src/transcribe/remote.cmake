# Remote recognition, the service health check and model downloads: everything here speaks HTTP.
# Of the store only the plain records and the build-time addresses are used (headers alone).
find_package(nlohmann_json 3 REQUIRED)
velto_library(velto_transcribe_remote
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wav_encoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remote_transcribe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/health_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_download.cpp
  DEPS velto_base velto_platform_http velto_model_files nlohmann_json::nlohmann_json)
target_include_directories(velto_transcribe_remote PUBLIC ${CMAKE_BINARY_DIR}/generated)
# No floating-point traps are observed, which lets the sample conversion become vector code.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/wav_encoder.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
