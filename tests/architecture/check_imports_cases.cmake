# The room check itself: over small source trees of one file each, it refuses each kind of wrong
# include with its reason and lets an allowed one pass.
# Run as: cmake -DCHECK=<check_imports.cmake> -DWORK=<scratch folder> -P check_imports_cases.cmake
cmake_minimum_required(VERSION 3.25)
# file | its include | what the check must say, or nothing where the include is allowed.
set(cases
  [=[platform/x11/grab.cpp|#include "shell/app_handle.h"|(platform/x11 may not include shell)]=]
  [=[platform/x11/grab.h|#include "shell/x11/x11_global_shortcuts.h"|(platform/x11 may not include shell/x11)]=]
  [=[store/settings.h|#include "engine/text_delivery.h"|(store may not include engine)]=]
  [=[engine/window.cpp|#include <gtk/gtk.h>|(a system header outside the shell and platform rooms)]=]
  [=[gadgets/thing.h|#include "base/result.h"|gadgets/thing.h: in no room of the table]=]
  [=[shell/x11/grab.cpp|#include "platform/x11/x11_error_trap.h"|]=]
  [=[shell/x11/grab.h|#include "shell/app_handle.h"|]=]
  [=[shell/x11/keys.cpp|#include <X11/Xlib.h>|]=])

file(REMOVE_RECURSE ${WORK})
set(failed "")
set(n 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 2)
    list(GET parts 2 expected)
  endif()
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/${n})
  file(WRITE ${tree}/${file} "${include}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${tree} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failed "${file} with ${include}: refused, though allowed:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failed "${file} with ${include}: let pass, though it must be refused")
  else()
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failed "${file} with ${include}: refused without saying \"${expected}\":\n${out}")
    endif()
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "the room check went wrong:\n  ${text}")
endif()
message(STATUS "${n} cases, each refused or let pass as it should be")
