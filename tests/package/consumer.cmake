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
  if(NOT out MATCHES "^s\\[0\\] = ${number}\ns\\[1\\] = ${number}\ns\\[2\\] = ${number}\n[^\n]* = ${number}\n$")
    fail("unexpected output of ${program}:\n${out}")
  endif()
  message(STATUS "${program}:\n${out}")
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${installed})
  # The install prefix is chosen only at install time, as with
  # `make install PREFIX=...`; the configured one must not be used.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${installed}/build ${configure_args}
    -DCMAKE_INSTALL_PREFIX=${installed}/not-this-prefix
    -DCSVD_BUILD_TESTS=OFF -DCSVD_BUILD_BENCHMARKS=OFF
    -DCSVD_BUILD_FUZZERS=OFF)
  run(${CMAKE_COMMAND} --build ${installed}/build ${config_args})
  run(${CMAKE_COMMAND} --install ${installed}/build ${config_args}
    --prefix ${prefix})
  file(REMOVE_RECURSE ${installed}/build)
  if(EXISTS ${installed}/not-this-prefix)
    fail("the install wrote into the configured prefix")
  endif()
  foreach(file include/csvd.h bin/Zantolex)
    if(NOT EXISTS ${prefix}/${file})
      fail("${file} is not installed")
    endif()
  endforeach()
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
  build_and_run_example(${scratch} -DCMAKE_PREFIX_PATH=${prefix})
  # Found in the scratch prefix, not in some other installed copy.
  file(STRINGS ${scratch}/CMakeCache.txt csvd_dir REGEX "^csvd_DIR:")
  string(FIND "${csvd_dir}" "${prefix}/" at)
  if(NOT at GREATER 0)
    fail("find_package found another csvd: ${csvd_dir}")
  endif()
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
  file(REMOVE_RECURSE ${scratch})

elseif(STEP STREQUAL "uninstall")
  file(REMOVE_RECURSE ${installed})

elseif(STEP STREQUAL "add_subdirectory")
  file(REMOVE_RECURSE ${scratch})
  build_and_run_example(${scratch} -DCSVD_SOURCE_TREE=${SOURCE_DIR})
  # Inside another project csvd builds its library only: not the program,
  # and not the tests, which would look for GoogleTest.
  file(GLOB_RECURSE program ${scratch}/Zantolex*)
  file(STRINGS ${scratch}/CMakeCache.txt gtest REGEX "^GTest_DIR:")
  if(program OR gtest)
    fail("as a subdirectory csvd builds more than the library")
  endif()
  file(REMOVE_RECURSE ${scratch})

else()
  message(FATAL_ERROR "consumer.cmake: unknown STEP ${STEP}")
endif()
