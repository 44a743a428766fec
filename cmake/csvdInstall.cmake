# Install rules: the library, its public headers and the Zantolex program;
# a CMake package, so that find_package(csvd CONFIG) defines csvd::csvd; and
# a pkg-config file. Both package descriptions fit whatever prefix the
# install finally uses, `cmake --install --prefix` included.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CSVD_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/csvd CACHE STRING
  "Where the CMake package files are installed, relative to the prefix")
set(CSVD_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
  "Where the pkg-config file is installed, relative to the prefix")
set(csvd_package_dir ${PROJECT_BINARY_DIR}/package)

install(TARGETS csvd EXPORT csvdTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/svd/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

if(CSVD_BUILD_PROGRAM)
  # A shared libcsvd is found beside the installed program, wherever the
  # prefix is.
  if(BUILD_SHARED_LIBS AND NOT IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR}
     AND NOT IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
    file(RELATIVE_PATH csvd_lib_from_bin /${CMAKE_INSTALL_BINDIR}
      /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(Zantolex PROPERTIES
      INSTALL_RPATH "$ORIGIN/${csvd_lib_from_bin}")
  endif()
  install(TARGETS Zantolex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The CMake package: the exported target, a config file that loads it and a
# version file. Before 1.0 a minor release may change the interface, so only
# the same major.minor version counts as compatible.
install(EXPORT csvdTargets NAMESPACE csvd::
  DESTINATION ${CSVD_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/csvdConfig.cmake.in
  ${csvd_package_dir}/csvdConfig.cmake
  INSTALL_DESTINATION ${CSVD_INSTALL_CMAKEDIR})
write_basic_package_version_file(${csvd_package_dir}/csvdConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${csvd_package_dir}/csvdConfig.cmake
  ${csvd_package_dir}/csvdConfigVersion.cmake
  DESTINATION ${CSVD_INSTALL_CMAKEDIR})

# The pkg-config file names absolute directories, so it is made in two
# steps: now everything but the prefix, and at install time, when the prefix
# is known, the prefix.
set(CSVD_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(CSVD_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(CSVD_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/csvd.pc.in
  ${csvd_package_dir}/csvd.pc.in @ONLY)
install(CODE "configure_file(\"${csvd_package_dir}/csvd.pc.in\"
  \"${csvd_package_dir}/csvd.pc\" @ONLY)")
install(FILES ${csvd_package_dir}/csvd.pc
  DESTINATION ${CSVD_INSTALL_PKGCONFIGDIR})
