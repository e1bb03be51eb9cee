# whisper.cpp and ggml, built from the tree that scripts/setup.d/10-whisper.sh unpacks into
# third_party/whisper.cpp. CPU back end only, static, none of their tests; tuned for this
# processor unless VELTO_PORTABLE asks for the x86-64-v2 baseline. Their code never sees
# velto_options, so it is built without our warnings and sanitizers, and always optimized: an
# unoptimized ggml makes every recognition in the Debug build take minutes.
#
# Targets for the rest of the build: whisper (library, with its headers), whisper-cli and
# whisper-server (tools that benchmarks and tests run; velto_whisper_tools builds both).

set(VELTO_WHISPER_DIR ${CMAKE_SOURCE_DIR}/third_party/whisper.cpp)

# The program links local recognition, so a build without the tree stops here rather than at the link.
if(NOT EXISTS ${VELTO_WHISPER_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "third_party/whisper.cpp is missing. Fetch it with:\n  scripts/setup run\n"
    "(or with its step alone, where npm and openssl are installed: scripts/setup.d/10-whisper.sh)")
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
  if(VELTO_PORTABLE)
    # A release package holds one executable, so ggml's run-time choice among CPU variants (which
    # needs them as shared libraries beside it) is out; the baseline is x86-64-v2 instead: SSE4.2,
    # nothing of AVX and after. Windows 11 asks as much of a processor.
    set(GGML_NATIVE OFF)
    set(GGML_SSE42 ON)
    foreach(feature AVX AVX_VNNI AVX2 BMI2 FMA F16C AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16
                    AMX_TILE AMX_INT8 AMX_BF16)
      set(GGML_${feature} OFF)
    endforeach()
  else()
    set(GGML_NATIVE ON)
  endif()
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

  # The tree comes without its git history, so their build-info lookup would find this checkout's
  # commit and compile it into ggml: every commit of ours would then rebuild ggml. Git stops at
  # third_party/ instead, and the commit reads "unknown".
  set(_ceiling "$ENV{GIT_CEILING_DIRECTORIES}")
  set(ENV{GIT_CEILING_DIRECTORIES} "${CMAKE_SOURCE_DIR}/third_party")
  add_subdirectory(${VELTO_WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
  set(ENV{GIT_CEILING_DIRECTORIES} "${_ceiling}")
endfunction()

velto_add_whisper()

# The tools are outside "all" with the rest of the tree; build these two with it.
if(VELTO_BUILD_TESTS OR VELTO_BUILD_BENCH)
  add_custom_target(velto_whisper_tools ALL)
  add_dependencies(velto_whisper_tools whisper-cli whisper-server)
endif()
