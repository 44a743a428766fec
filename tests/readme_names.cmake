# The names that README.md and the pages of docs/ give exist: every CMake
# option and variable they pass with -D or name as CSVD_..., every make
# target and make variable of their commands, and the public headers of the
# section "## The public interface" (docs/interface.md), which must be those
# the build installs (PUBLIC_HEADERS, as paths below INCLUDE_DIR). And their
# Layout tables are those of the tree: every path they name exists, every
# top-level directory has a row, every file of svd/ is named.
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

# The layout check on a planted tree: a table that names a missing file
# and a missing directory, leaves out a top-level directory and a file of
# the library, and names the others from the row's directory, from the
# directory of a file's row and from the top.
set(tree ${CMAKE_CURRENT_BINARY_DIR}/readme_layout_fixture)
file(REMOVE_RECURSE ${tree})
foreach(file lib/a.h lib/b.cpp lib/c.cpp lib/CMakeLists.txt lib/include/x.h
    lib/include/sub/y.h tools/run.sh docs/more.md setup.py)
  file(WRITE ${tree}/${file} "")
endforeach()
file(WRITE ${tree}/docs/more.md [==[
# More

## Layout of lib/

| path | what |
|---|---|
| `lib/a.h` | with `c.cpp` beside it |
| `lib/include/` | `x.h`, `sub/y.h` and `gone.h` |

## Not a layout

| `lib/b.cpp` | not read |
]==])
file(WRITE ${tree}/README.md [==[
## Layout

| path | what |
|---|---|
| `lib/` | the library; `setup.py` at the top |
| `docs/` | pages |
| `nowhere/` | a directory that is not there |
]==])
readme_layout_problems(found ${tree} lib ${tree}/README.md
  ${tree}/docs/more.md)
set(planted "README.md: nowhere/ does not exist"
  "more.md: gone.h (in the row of lib/include/) does not exist"
  "the directory tools/ is in no Layout row"
  "lib/b.cpp is named in no Layout table")
list(SORT found)
list(SORT planted)
if(NOT found STREQUAL planted)
  message(FATAL_ERROR "the layout check reports \"${found}\" for the "
                      "planted faults \"${planted}\"")
endif()
file(REMOVE_RECURSE ${tree})

file(GLOB pages ${SOURCE_DIR}/docs/*.md)
set(documents ${SOURCE_DIR}/README.md ${pages})
set(unknown)
foreach(document IN LISTS documents)
  file(READ ${document} text)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${document})
  readme_unknown_names(found "${text}" ${SOURCE_DIR})
  foreach(item IN LISTS found)
    list(APPEND unknown "${name}: ${item}")
  endforeach()
endforeach()
docs_public_headers(documented ${SOURCE_DIR})
if(unknown)
  list(JOIN unknown "\n  " unknown)
  message(FATAL_ERROR "the documentation names what does not exist:\n  "
                      "${unknown}")
endif()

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
  message(FATAL_ERROR "the public headers of \"## The public interface\" "
                      "(${documented}) are not the installed ones "
                      "(${installed})")
endif()

readme_layout_problems(problems ${SOURCE_DIR} svd ${documents})
if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "the Layout tables are not the tree's:\n  "
                      "${problems}")
endif()
message(STATUS "README.md and docs/: every name exists; public headers "
               "${documented}; the Layout tables match the tree")
