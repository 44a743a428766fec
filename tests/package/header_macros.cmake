# A public header may define no macro but its include guard, a name of the
# form CSVD_..._H. The check preprocesses the headers with the compiler's
# macro dump (-dM -E) and compares the macros with those of a unit that
# includes only the standard headers they include.
#
#   cmake -DCXX=<compiler> -DSTD_FLAG=<-std=...> -DHEADERS=<h1;h2;...>
#         -DWORK=<scratch directory> -P header_macros.cmake

foreach(var CXX HEADERS WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "header_macros.cmake: ${var} is not set")
  endif()
endforeach()

# The macro names the compiler reports as defined after `source`.
function(defined_macros out source)
  execute_process(
    COMMAND ${CXX} ${STD_FLAG} ${include_flags} -dM -E -x c++ ${source}
    RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "preprocessing ${source} failed:\n${err}")
  endif()
  string(REGEX MATCHALL "#define [A-Za-z_][A-Za-z0-9_]*" defines "${dump}")
  list(TRANSFORM defines REPLACE "^#define " "")
  set(${out} ${defines} PARENT_SCOPE)
endfunction()

# The macros that `headers` define beyond their standard includes and beyond
# include guards; empty when the headers are clean.
function(stray_macros out headers)
  set(include_flags)
  set(std_includes)
  set(own_includes)
  foreach(header IN LISTS headers)
    get_filename_component(dir ${header} DIRECTORY)
    list(APPEND include_flags -I${dir})
    file(STRINGS ${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    list(APPEND std_includes ${lines})
    list(APPEND own_includes "#include \"${header}\"")
  endforeach()
  list(REMOVE_DUPLICATES include_flags)
  string(REPLACE ";" "\n" std_text "${std_includes}")
  string(REPLACE ";" "\n" own_text "${own_includes}")
  file(WRITE ${WORK}/baseline.cpp "${std_text}\n")
  file(WRITE ${WORK}/probe.cpp "${std_text}\n${own_text}\n")
  defined_macros(before ${WORK}/baseline.cpp)
  defined_macros(after ${WORK}/probe.cpp)
  list(REMOVE_ITEM after ${before})
  list(FILTER after EXCLUDE REGEX "^CSVD_[A-Z0-9_]*_H$")
  set(${out} ${after} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# First the check itself: a header with a guard, a standard include and one
# stray macro must be reported with exactly that macro.
file(WRITE ${WORK}/fixture/stray.h
  "#ifndef CSVD_STRAY_H\n#define CSVD_STRAY_H\n#include <climits>\n"
  "#define SQUARE(x) ((x) * (x))\n#endif\n")
stray_macros(found ${WORK}/fixture/stray.h)
if(NOT found STREQUAL "SQUARE")
  file(REMOVE_RECURSE ${WORK})
  message(FATAL_ERROR
    "the check reports \"${found}\" for a header defining SQUARE")
endif()

stray_macros(found "${HEADERS}")
file(REMOVE_RECURSE ${WORK})
if(found)
  string(REPLACE ";" ", " found "${found}")
  message(FATAL_ERROR "the public headers define the macros: ${found}")
endif()
message(STATUS "no macros beyond include guards in: ${HEADERS}")
