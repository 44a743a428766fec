# csvd as another project uses it. Each STEP is one CTest test:
#
#   install          configure, build and install csvd into a scratch prefix;
#                    run the installed program
#   find_package     build and run examples/ against that prefix
#   version          the package's version compatibility, seen by find_package
#   pkg_config       compile and run the example with pkg-config's flags alone
#   uninstall        remove the prefix
#   add_subdirectory build and run examples/ with csvd's source tree inside
#
# The public headers are those the documentation lists (docs/interface.md,
# read by tests/readme.cmake). The install must hold each of them, and
# find_package, pkg_config and add_subdirectory also build and run a
# consumer of each, included as
# `#include <name>`, and check that an internal header of the library is
# not found.
#
#   cmake -DSTEP=<step> -DSOURCE_DIR=<csvd source tree> -DWORK=<scratch>
#         -DVERSION=<version> -DCONFIG=<build type> -DGENERATOR=<generator>
#         -DCXX=<compiler> [-DCXX_FLAGS=... and the other settings below]
#         -P consumer.cmake
#
# The builds here use the compiler, generator, flags and build type of the
# build that runs the tests, and only directories below WORK; each step
# removes what it made, the prefix is removed by `uninstall`.

foreach(var STEP SOURCE_DIR WORK VERSION GENERATOR CXX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "consumer.cmake: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../readme.cmake)
docs_public_headers(public_headers ${SOURCE_DIR})
if(NOT public_headers)
  message(FATAL_ERROR "consumer.cmake: the documentation lists no public "
                      "header (docs/interface.md)")
endif()

set(installed ${WORK}/installed)  # shared by the steps of the installed copy
set(prefix ${installed}/prefix)
set(scratch ${WORK}/${STEP})      # this step's own directory

# The settings that make a nested build match the one running the tests.
set(generator_args -G ${GENERATOR})
if(GENERATOR_PLATFORM)
  list(APPEND generator_args -A ${GENERATOR_PLATFORM})
endif()
if(GENERATOR_TOOLSET)
  list(APPEND generator_args -T ${GENERATOR_TOOLSET})
endif()
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
set(configure_args ${generator_args} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}")
if(TOOLCHAIN_FILE)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(DEFINED BUILD_SHARED_LIBS AND NOT "${BUILD_SHARED_LIBS}" STREQUAL "")
  list(APPEND configure_args -DBUILD_SHARED_LIBS=${BUILD_SHARED_LIBS})
endif()
set(config_args)
if(CONFIG)
  list(APPEND configure_args -DCMAKE_BUILD_TYPE=${CONFIG})
  set(config_args --config ${CONFIG})
endif()
# Nothing of the calling environment redirects the nested builds: no make
# job server of a parent make, no staging directory for the install.
unset(ENV{MAKEFLAGS})
unset(ENV{MFLAGS})
unset(ENV{DESTDIR})

# Removes the step's directory, then stops with `text`.
function(fail text)
  file(REMOVE_RECURSE ${scratch})
  if(STEP STREQUAL "install")
    file(REMOVE_RECURSE ${installed})
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; on failure reports it with its output and stops. The
# output is left in `out` in the caller's scope.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    fail("failed (${rc}): ${command}\n${output}")
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

# Builds examples/ in `dir` with the extra configure arguments and runs it:
# three singular values and a residual ratio below the threshold.
function(build_and_run_example dir)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${dir} ${configure_args}
    ${ARGN})
  run(${CMAKE_COMMAND} --build ${dir} ${config_args})
  find_program(example singular_values PATHS ${dir} ${dir}/${CONFIG}
    NO_DEFAULT_PATH NO_CACHE)
  if(NOT example)
    fail("the example program was not built in ${dir}")
  endif()
  check_example_output(${example})
endfunction()

function(check_example_output program)
  run(${program})
  set(number "[0-9][0-9.e+-]*")
  if(NOT out MATCHES "^status: success\ns\\[0\\] = ${number}\ns\\[1\\] = ${number}\ns\\[2\\] = ${number}\n[^\n]* = ${number}\n$")
    fail("unexpected output of ${program}:\n${out}")
  endif()
  message(STATUS "${program}:\n${out}")
endfunction()

# Writes the consumers of the public headers into `dir`: one unit per
# header that includes only it, and a main that includes them all and calls
# the entry points; and internal.cpp, which includes an internal header of
# the library and must not compile. With a CMakeLists.txt that takes csvd
# as examples/ does: installed, or from CSVD_SOURCE_TREE.
function(write_header_consumers dir)
  file(REMOVE_RECURSE ${dir})
  set(sources main.cpp)
  set(all "")
  foreach(header IN LISTS public_headers)
    string(MAKE_C_IDENTIFIER ${header} id)
    file(WRITE ${dir}/${id}.cpp "#include <${header}>\n")
    list(APPEND sources ${id}.cpp)
    string(APPEND all "#include <${header}>\n")
  endforeach()
  file(WRITE ${dir}/main.cpp "${all}#include <cstdio>\n
int main() {
  ComplexMatrix a, u, v;
  double s[maxA];
  a[0][0] = Complex(3, 4);
  const CSVDStatus status = CheckedCSVD(a, 1, 1, 0, 1, 1, s, u, v);
  a[0][0] = Complex(3, 4);
  CSVD(a, 1, 1, 0, 1, 1, s, u, v);
  std::printf(\"consumers: %s %g %g\\n\", CSVDStatusName(status), s[0],
              Norm(Complex(3, 4)));
  return status == CSVDStatus::kSuccess && s[0] == 5 ? 0 : 1;
}
")
  file(WRITE ${dir}/internal.cpp "#include <csvd_internal.h>\n")
  string(REPLACE ";" " " sources "${sources}")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.14...3.25)
project(csvd_header_consumers LANGUAGES CXX)
set(CSVD_SOURCE_TREE \"\" CACHE PATH \"csvd source tree; empty: installed\")
if(CSVD_SOURCE_TREE)
  add_subdirectory(\${CSVD_SOURCE_TREE} csvd)
else()
  find_package(csvd CONFIG REQUIRED)
endif()
add_executable(header_consumers ${sources})
target_link_libraries(header_consumers PRIVATE csvd::csvd)
add_library(internal_header OBJECT EXCLUDE_FROM_ALL internal.cpp)
target_link_libraries(internal_header PRIVATE csvd::csvd)
")
endfunction()

function(check_consumers_output program)
  run(${program})
  if(NOT out STREQUAL "consumers: success 5 25\n")
    fail("unexpected output of ${program}:\n${out}")
  endif()
endfunction()

# Fails unless `command` fails because csvd_internal.h is not found.
function(expect_internal_header_hidden)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(rc EQUAL 0 OR NOT output MATCHES "csvd_internal.h")
    fail("a consumer sees the internal header csvd_internal.h:\n${output}")
  endif()
endfunction()

# Builds and runs the header consumers in `dir` with the extra configure
# arguments, and checks that the internal header stays hidden.
function(build_and_run_consumers dir)
  write_header_consumers(${dir}/src)
  run(${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build ${configure_args} ${ARGN})
  run(${CMAKE_COMMAND} --build ${dir}/build ${config_args})
  find_program(consumers header_consumers PATHS ${dir}/build
    ${dir}/build/${CONFIG} NO_DEFAULT_PATH NO_CACHE)
  if(NOT consumers)
    fail("the header consumers were not built in ${dir}")
  endif()
  check_consumers_output(${consumers})
  expect_internal_header_hidden(${CMAKE_COMMAND} --build ${dir}/build
    ${config_args} --target internal_header)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${installed})
  # The install prefix is chosen only at install time, as with
  # `make install PREFIX=...`; the configured one must not be used.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${installed}/build ${configure_args}
    -DCMAKE_INSTALL_PREFIX=${installed}/not-this-prefix
    -DCSVD_BUILD_TESTS=OFF -DCSVD_BUILD_BENCH=OFF -DCSVD_BUILD_FUZZ=OFF)
  run(${CMAKE_COMMAND} --build ${installed}/build ${config_args})
  run(${CMAKE_COMMAND} --install ${installed}/build ${config_args}
    --prefix ${prefix})
  file(REMOVE_RECURSE ${installed}/build)
  if(EXISTS ${installed}/not-this-prefix)
    fail("the install wrote into the configured prefix")
  endif()
  foreach(file ${public_headers})
    if(NOT EXISTS ${prefix}/include/${file})
      fail("the public header ${file} is not installed")
    endif()
  endforeach()
  file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include
    ${prefix}/include/*)
  list(REMOVE_ITEM installed_headers ${public_headers})
  if(installed_headers)
    fail("installed beside the public headers: ${installed_headers}")
  endif()
  if(NOT EXISTS ${prefix}/bin/Zantolex)
    fail("bin/Zantolex is not installed")
  endif()
  foreach(file csvdConfig.cmake csvdConfigVersion.cmake csvd.pc)
    file(GLOB_RECURSE found ${prefix}/*/${file})
    if(NOT found)
      fail("${file} is not installed")
    endif()
  endforeach()
  run(${prefix}/bin/Zantolex 2)
  if(NOT out MATCHES "Running test case 2 of 2"
     OR NOT out MATCHES "Normal end of execution")
    fail("unexpected output of the installed Zantolex:\n${out}")
  endif()

elseif(STEP STREQUAL "find_package")
  file(REMOVE_RECURSE ${scratch})
  build_and_run_example(${scratch}/example -DCMAKE_PREFIX_PATH=${prefix})
  build_and_run_consumers(${scratch}/headers -DCMAKE_PREFIX_PATH=${prefix})
  # Found in the scratch prefix, not in some other installed copy.
  foreach(cache example/CMakeCache.txt headers/build/CMakeCache.txt)
    file(STRINGS ${scratch}/${cache} csvd_dir REGEX "^csvd_DIR:")
    string(FIND "${csvd_dir}" "${prefix}/" at)
    if(NOT at GREATER 0)
      fail("find_package found another csvd: ${csvd_dir}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${scratch})

elseif(STEP STREQUAL "version")
  # Before 1.0 only the same major.minor version is compatible.
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VERSION}")
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  math(EXPR next_minor "${minor} + 1")
  math(EXPR next_major "${major} + 1")
  set(cases "${VERSION}=1" "${major}.${minor}=1"
    "${major}.${next_minor}=0" "${next_major}.0=0")
  if(minor GREATER 0)
    math(EXPR previous_minor "${minor} - 1")
    list(APPEND cases "${major}.${previous_minor}=0")
  endif()
  file(REMOVE_RECURSE ${scratch})
  foreach(case IN LISTS cases)
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 wanted)
    list(GET case 1 expected)
    file(WRITE ${scratch}/probe/CMakeLists.txt
      "cmake_minimum_required(VERSION 3.14)\n"
      "project(probe LANGUAGES NONE)\n"
      "find_package(csvd ${wanted} CONFIG QUIET)\n"
      "message(STATUS \"csvd ${wanted}: found=[\${csvd_FOUND}]"
      " version=[\${csvd_VERSION}]\")\n")
    file(REMOVE_RECURSE ${scratch}/build)
    run(${CMAKE_COMMAND} -S ${scratch}/probe -B ${scratch}/build
      ${generator_args} -DCMAKE_PREFIX_PATH=${prefix})
    if(expected)
      set(pattern "found=\\[1\\] version=\\[${VERSION}\\]")
    else()
      set(pattern "found=\\[0\\]")
    endif()
    if(NOT out MATCHES "${pattern}")
      fail("find_package(csvd ${wanted}) with ${VERSION} installed:\n${out}")
    endif()
    message(STATUS "find_package(csvd ${wanted}): found=${expected}")
  endforeach()
  file(REMOVE_RECURSE ${scratch})

elseif(STEP STREQUAL "pkg_config")
  if(NOT PKG_CONFIG)
    # Matched by the test's SKIP_REGULAR_EXPRESSION.
    message(STATUS "pkg-config not found: skipped")
    return()
  endif()
  file(GLOB_RECURSE pc_file ${prefix}/*/csvd.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --modversion csvd)
  string(STRIP "${out}" modversion)
  if(NOT modversion STREQUAL VERSION)
    fail("pkg-config reports version ${modversion}, not ${VERSION}")
  endif()
  run(${PKG_CONFIG} --cflags --libs csvd)
  string(STRIP "${out}" pc_flags)
  message(STATUS "pkg-config --cflags --libs csvd: ${pc_flags}")
  string(FIND " ${pc_flags}" " -I${prefix}/include" at_include)
  string(FIND " ${pc_flags}" " -L${prefix}/lib" at_lib)
  if(at_include LESS 0 OR at_lib LESS 0)
    fail("the pkg-config flags do not name the install prefix ${prefix}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(ld_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch})
  run(${CXX} ${cxx_flags} ${STD_FLAG} ${SOURCE_DIR}/examples/singular_values.cpp
    ${pc_flags} ${ld_flags} -o ${scratch}/singular_values)
  # A shared libcsvd is not on the loader's path.
  run(${PKG_CONFIG} --variable=libdir csvd)
  string(STRIP "${out}" libdir)
  if(DEFINED ENV{LD_LIBRARY_PATH} AND NOT "$ENV{LD_LIBRARY_PATH}" STREQUAL "")
    set(ENV{LD_LIBRARY_PATH} "${libdir}:$ENV{LD_LIBRARY_PATH}")
  else()
    set(ENV{LD_LIBRARY_PATH} "${libdir}")
  endif()
  check_example_output(${scratch}/singular_values)
  # The header consumers, compiled with the same flags.
  write_header_consumers(${scratch}/headers)
  file(GLOB consumer_sources ${scratch}/headers/*.cpp)
  list(REMOVE_ITEM consumer_sources ${scratch}/headers/internal.cpp)
  run(${CXX} ${cxx_flags} ${STD_FLAG} ${consumer_sources} ${pc_flags}
    ${ld_flags} -o ${scratch}/header_consumers)
  check_consumers_output(${scratch}/header_consumers)
  expect_internal_header_hidden(${CXX} ${cxx_flags} ${STD_FLAG} -c
    ${scratch}/headers/internal.cpp ${pc_flags} -o ${scratch}/internal.o)
  file(REMOVE_RECURSE ${scratch})

elseif(STEP STREQUAL "uninstall")
  file(REMOVE_RECURSE ${installed})

elseif(STEP STREQUAL "add_subdirectory")
  file(REMOVE_RECURSE ${scratch})
  build_and_run_example(${scratch}/example -DCSVD_SOURCE_TREE=${SOURCE_DIR})
  build_and_run_consumers(${scratch}/headers -DCSVD_SOURCE_TREE=${SOURCE_DIR})
  # Inside another project csvd builds its library only: not the program,
  # and not the tests, which would look for GoogleTest.
  file(GLOB_RECURSE program ${scratch}/example/Zantolex*)
  file(STRINGS ${scratch}/example/CMakeCache.txt gtest REGEX "^GTest_DIR:")
  if(program OR gtest)
    fail("as a subdirectory csvd builds more than the library")
  endif()
  file(REMOVE_RECURSE ${scratch})

else()
  message(FATAL_ERROR "consumer.cmake: unknown STEP ${STEP}")
endif()
