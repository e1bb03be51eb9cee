# whisper.cpp and ggml, built from the tree that scripts/setup.d/10-whisper.sh unpacks into
# third_party/whisper.cpp. CPU back end only, static, none of their tests. Their code never sees
# velto_options, so it is built without our warnings and sanitizers, and always optimized: an
# unoptimized ggml makes every recognition in the Debug build take minutes.
#
# Targets for the rest of the build: whisper (library, with its headers), whisper-cli and
# whisper-server (tools that benchmarks and tests run; velto_whisper_tools builds both).

set(VELTO_WHISPER_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp)

if(NOT EXISTS ${VELTO_WHISPER_DIR}/CMakeLists.txt)
  message(WARNING "third_party/whisper.cpp is missing (run scripts/setup): local recognition is left out")
  return()
endif()

function(velto_add_whisper)
  # Their option() calls must take the values set here.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)

  set(BUILD_SHARED_LIBS OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_EXAMPLES ON)   # for whisper-cli and whisper-server; the others stay unbuilt
  set(WHISPER_BUILD_SERVER ON)
  set(WHISPER_ALL_WARNINGS OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_SDL2 OFF)
  set(WHISPER_COMMON_FFMPEG OFF)
  set(WHISPER_USE_SYSTEM_GGML OFF)
  set(WHISPER_SANITIZE_ADDRESS OFF)
  set(WHISPER_SANITIZE_UNDEFINED OFF)
  set(WHISPER_SANITIZE_THREAD OFF)

  set(GGML_CPU ON)
  set(GGML_NATIVE ON)
  set(GGML_BLAS OFF)
  set(GGML_CUDA OFF)
  set(GGML_HIP OFF)
  set(GGML_MUSA OFF)
  set(GGML_VULKAN OFF)
  set(GGML_METAL OFF)
  set(GGML_SYCL OFF)
  set(GGML_OPENCL OFF)
  set(GGML_WEBGPU OFF)
  set(GGML_RPC OFF)
  set(GGML_BACKEND_DL OFF)
  set(GGML_CPU_ALL_VARIANTS OFF)
  # OpenMP's barriers give way to other processes after a short spin; ggml's own thread pool
  # spins without end and slows down many times over when tests share the cores.
  if(NOT DEFINED CACHE{GGML_OPENMP})
    set(GGML_OPENMP ON)
  endif()
  set(GGML_CCACHE OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(GGML_BUILD_TESTS OFF)
  set(GGML_BUILD_EXAMPLES OFF)

  # The same optimization in every configuration, for these directories only.
  foreach(lang C CXX)
    foreach(cfg DEBUG RELWITHDEBINFO MINSIZEREL)
      set(CMAKE_${lang}_FLAGS_${cfg} "${CMAKE_${lang}_FLAGS_RELEASE}")
    endforeach()
  endforeach()

  add_subdirectory(${VELTO_WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
endfunction()

velto_add_whisper()

# The tools are outside "all" with the rest of the tree; build these two with it.
if(VELTO_BUILD_TESTS OR VELTO_BUILD_BENCH)
  add_custom_target(velto_whisper_tools ALL)
  add_dependencies(velto_whisper_tools whisper-cli whisper-server)
endif()
