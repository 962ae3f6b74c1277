# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts in place, in three components that are also
# the three Debian packages (cmake/packaging.cmake):
#   runtime  libzobr.so.1, the library host programs load    -> libzobr1
#   dev      headers, libzobr.so, the static model, CMake     -> libzobr-dev
#            package files and pkg-config files
#   tool     the zobr command, its man page and its bash      -> zobr
#            completion
include(CMakePackageConfigHelpers)

set(ZOBR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zobr)

install(TARGETS zobr EXPORT zobrTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS zobr_model EXPORT zobrTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

# The public headers, side by side in include/zobr: they include each other
# by bare name ("cursor.h"), which a compiler looks up beside the including
# file first. classname.h, the exported function's own, lives in export/.
file(GLOB ZOBR_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/h/*.h)
install(FILES ${ZOBR_HEADERS} ${PROJECT_BINARY_DIR}/generated/zobr/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zobr COMPONENT dev)

install(EXPORT zobrTargets NAMESPACE zobr:: DESTINATION ${ZOBR_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/zobrConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zobrConfig.cmake INSTALL_DESTINATION ${ZOBR_CMAKE_DIR})
# 0.x releases promise nothing to each other; from 1.0 a major version does.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ZOBR_COMPATIBILITY SameMinorVersion)
else()
  set(ZOBR_COMPATIBILITY SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zobrConfigVersion.cmake
  COMPATIBILITY ${ZOBR_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/zobrConfig.cmake ${PROJECT_BINARY_DIR}/zobrConfigVersion.cmake
  DESTINATION ${ZOBR_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own place, so that an
# install into another prefix (cmake --install --prefix) or a moved tree
# still gives the right paths.
file(RELATIVE_PATH ZOBR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZOBR_PC_TO_PREFIX "${ZOBR_PC_TO_PREFIX}")
set(ZOBR_PC_PREFIX "\${pcfiledir}/${ZOBR_PC_TO_PREFIX}")
# A system package's files stay where they are; there the plain prefix
# lets pkg-config recognise /usr/include as a directory it leaves out.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZOBR_PC_PREFIX /usr)
endif()
file(RELATIVE_PATH ZOBR_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH ZOBR_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
foreach(pc zobr zobr-model)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endforeach()

if(TARGET zobr_cli)
  # The installed tool finds libzobr.so.1 in ../lib from any prefix; in a
  # directory the dynamic linker searches anyway (/usr/lib/...) it needs no
  # search path of its own.
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
    file(RELATIVE_PATH ZOBR_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(zobr_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${ZOBR_BIN_TO_LIB}")
  endif()
  install(TARGETS zobr_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

  # zobr(1), made from the README's command reference at build time: one
  # text for both. It is dated by the release history's latest entry.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zobr.1
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -DCHANGELOG=${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      -DOUTPUT=${PROJECT_BINARY_DIR}/zobr.1 -DVERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/readme-to-man.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      ${PROJECT_SOURCE_DIR}/cmake/readme-to-man.cmake
    COMMENT "Making zobr.1 from the README's command reference")
  # Installed compressed, as Debian keeps its man pages, when gzip is here.
  find_program(ZOBR_GZIP gzip)
  if(ZOBR_GZIP)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/zobr.1.gz
      COMMAND ${ZOBR_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/zobr.1 > ${PROJECT_BINARY_DIR}/zobr.1.gz
      DEPENDS ${PROJECT_BINARY_DIR}/zobr.1 VERBATIM)
    set(ZOBR_MAN_PAGE ${PROJECT_BINARY_DIR}/zobr.1.gz)
  else()
    set(ZOBR_MAN_PAGE ${PROJECT_BINARY_DIR}/zobr.1)
  endif()
  add_custom_target(zobr_man ALL DEPENDS ${PROJECT_BINARY_DIR}/zobr.1 ${ZOBR_MAN_PAGE})
  install(FILES ${ZOBR_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zobr.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zobr COMPONENT tool)
endif()

include(cmake/packaging.cmake)
