# The names that README.md gives exist: every CMake option and variable it
# passes with -D or names as CSVD_..., every make target and make variable
# of its commands, and the public headers, which must be those the build
# installs (PUBLIC_HEADERS, as paths below INCLUDE_DIR).
#
#   cmake -DSOURCE_DIR=<csvd source tree> "-DPUBLIC_HEADERS=<h1;h2;...>"
#         -DINCLUDE_DIR=<the directory they are named from> -P readme_names.cmake

foreach(var SOURCE_DIR PUBLIC_HEADERS INCLUDE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "readme_names.cmake: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/readme.cmake)

# First the check itself: in a text that names good and planted bad names,
# exactly the bad ones are reported.
set(fixture [==[
## Build

```sh
make run CASE=2
make nope
cmake -S . -B b -DCSVD_BUILD_TESTS=OFF -DCSVD_BUILD_NOPE=ON -DCMAKE_NOPE_PATH=x
```

The options `CSVD_INSTALL` and `CSVD_BUILD_FUZZERS`, the environment's
`CSVD_SIMD=sse2`; `make bench NOPE_JOBS=3`,
`make test` and `make install PREFIX=/opt   # DESTDIR=... too`.

## The public interface

Declared in `one.h`, `two.h` and `sub/four.h` (s[0] <= s[1];
`not_a_header`, `<sub/four.h>`).

## After

`three.h`
]==])
readme_unknown_names(found "${fixture}" ${SOURCE_DIR})
set(planted "CMake option CSVD_BUILD_NOPE" "CMake variable CMAKE_NOPE_PATH"
  "CMake option CSVD_BUILD_FUZZERS" "make target nope"
  "make variable NOPE_JOBS")
list(SORT found)
list(SORT planted)
if(NOT found STREQUAL planted)
  message(FATAL_ERROR "the check reports \"${found}\" for the planted names "
                      "\"${planted}\"")
endif()
readme_public_headers(found "${fixture}")
if(NOT found STREQUAL "one.h;two.h;sub/four.h")
  message(FATAL_ERROR "the check reads the headers \"${found}\", not one.h, "
                      "two.h and sub/four.h, from the planted section")
endif()

file(READ ${SOURCE_DIR}/README.md readme)
readme_unknown_names(unknown "${readme}" ${SOURCE_DIR})
if(unknown)
  list(JOIN unknown "\n  " unknown)
  message(FATAL_ERROR "README.md names what does not exist:\n  ${unknown}")
endif()

readme_public_headers(documented "${readme}")
set(installed)
foreach(header IN LISTS PUBLIC_HEADERS)
  file(RELATIVE_PATH name ${INCLUDE_DIR} ${header})
  list(APPEND installed ${name})
endforeach()
set(undocumented ${installed})
set(uninstalled ${documented})
list(REMOVE_ITEM undocumented ${documented})
list(REMOVE_ITEM uninstalled ${installed})
if(undocumented OR uninstalled OR NOT documented)
  message(FATAL_ERROR "README.md's public headers (${documented}) are not the "
                      "installed ones (${installed})")
endif()
message(STATUS "README.md: every name exists; public headers ${documented}")
