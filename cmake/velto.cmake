# Shared build settings for our own targets: warnings as errors, sanitizers on request.
add_library(velto_options INTERFACE)
target_compile_options(velto_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers
  # GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 and above.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
target_include_directories(velto_options INTERFACE ${CMAKE_SOURCE_DIR}/src)
if(VELTO_SANITIZE)
  # No vptr check: WebKit's JavaScriptCore is built without RTTI and shares libstdc++'s inline
  # code with us, which the check then reports falsely.
  target_compile_options(velto_options INTERFACE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velto_options INTERFACE -fsanitize=address,undefined)
endif()

# velto_library(name SOURCES ... [DEPS ...])
function(velto_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC velto_options ${A_DEPS})
endfunction()

# velto_test(name LABEL label SOURCES ... [DEPS ...] [LAUNCHER cmd...] [ENV k=v...] [TIMEOUT s])
# Test programs are GoogleTest binaries; LAUNCHER wraps them (for example a script that starts Xvfb).
function(velto_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS;LAUNCHER;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE velto_options GTest::gtest GTest::gtest_main ${A_DEPS})
  # Shared helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${A_LAUNCHER} $<TARGET_FILE:${name}>)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VELTO_TESTDATA=${VELTO_TESTDATA};VELTO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${A_ENV}")
endfunction()

# Shared test data lives beside the checkout and is never copied into it.
get_filename_component(_velto_testdata "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)
set(VELTO_TESTDATA "${_velto_testdata}" CACHE PATH "Folder holding jfk.wav and the small whisper test model")
