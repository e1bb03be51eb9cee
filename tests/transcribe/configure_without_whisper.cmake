# A checkout without the whisper.cpp tree fails to configure, with the command that fetches it,
# rather than configuring and failing at the program's link. The project's own build files are
# linked into a fresh folder that has no third_party/.
# Run as: cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P configure_without_whisper.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/source)
foreach(item CMakeLists.txt cmake src manifest ui)
  file(CREATE_LINK ${SOURCE}/${item} ${WORK}/source/${item} SYMBOLIC)
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja
    -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(rc EQUAL 0)
  message(FATAL_ERROR "configured without third_party/whisper.cpp:\n${out}${err}")
endif()
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(NOT said MATCHES "third_party/whisper\\.cpp is missing\\. Fetch it with: scripts/setup run")
  message(FATAL_ERROR "the configure step did not name the fetch command:\n${err}")
endif()
if(err MATCHES "add_subdirectory|velto_transcribe_local")
  message(FATAL_ERROR "the configure step went on past the missing tree:\n${err}")
endif()
message(STATUS "stopped at configure time with the fetch command")
