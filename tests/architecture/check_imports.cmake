# Which room may include which: the table below is the one place it is written (ARCHITECTURE.md
# points here). A room is a folder of src/, with platform/ and shell/gtk, shell/updater, shell/x11
# counted one folder deeper; a file always may include its own room. Only the shell and platform
# rooms include the toolkit, X11, PulseAudio or POSIX headers.
# Run as: cmake -DSOURCE=<src folder> -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)
set(may_include
  "base:"
  "platform/fs:base"
  "platform/tasks:base"
  "platform/digest:base"
  "platform/http:base"
  "platform/glib:base"
  "platform/protect:base,platform/fs,platform/glib"
  "platform/audio:base"
  "platform/x11:base,platform/fs"
  "platform/input:base,platform/x11"
  "shell:base,platform/fs"
  "shell/updater:base,platform/fs,platform/http,platform/protect,shell"
  "shell/gtk:base,platform/glib,platform/x11,shell,shell/updater,shell/x11"
  "shell/x11:base,platform/fs,platform/x11,shell"
  "store:base,platform/fs,platform/protect,shell"
  "audio:base,platform/audio,platform/tasks,shell"
  "transcribe:base,platform/digest,platform/fs,platform/http,platform/tasks,shell,store"
  "polish:base,platform/http,store"
  "engine:base,platform/audio,platform/input,shell,store,audio,transcribe,polish"
  "manifest:base,shell"
  "app:*")
# System headers that belong to the shell and platform rooms alone.
set(system_headers "^#include <(gtk|gdk|glib|gio|webkit|libayatana|X11|pulse|curl|libsecret|unistd\\.h|fcntl\\.h|poll\\.h|pthread\\.h|dirent\\.h|signal\\.h|termios\\.h|spawn\\.h|dlfcn\\.h|sched\\.h|sys/)")

function(room_of path out)
  if(path MATCHES "^(platform/[^/]+|shell/gtk|shell/updater|shell/x11)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" r "${path}")
    set(${out} "${r}" PARENT_SCOPE)
  endif()
endfunction()

foreach(entry IN LISTS may_include)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${entry}")
  set(room "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" allowed_${room} "${CMAKE_MATCH_2}")
  list(APPEND rooms ${room})
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*.h ${SOURCE}/*.cpp)
set(wrong "")
foreach(f IN LISTS files)
  room_of("${f}" room)
  if(NOT room IN_LIST rooms)
    list(APPEND wrong "${f}: in no room of the table")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${f} lines REGEX "^#include [\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#include \"([^\"]+/[^\"]+)\"")
      room_of("${CMAKE_MATCH_1}" target)
      if(NOT target STREQUAL room AND NOT "*" IN_LIST allowed_${room} AND NOT target IN_LIST allowed_${room})
        list(APPEND wrong "${f}: ${line} (${room} may not include ${target})")
      endif()
    elseif(line MATCHES "${system_headers}" AND NOT room MATCHES "^(shell|platform)")
      list(APPEND wrong "${f}: ${line} (a system header outside the shell and platform rooms)")
    endif()
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "includes the room table does not allow:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, every include allowed by the room table")
