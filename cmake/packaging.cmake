# SPDX-License-Identifier: Apache-2.0
# Debian packages through CPack (`cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr), one per install component:
#   libzobr1     libzobr.so.1
#   libzobr-dev  headers, libzobr.so, libzobr_model.a, CMake and pkg-config files
#   zobr         the command, zobr(1) and its bash completion
set(CPACK_PACKAGE_NAME zobr)
set(CPACK_PACKAGE_VENDOR "zobr developers")
set(CPACK_PACKAGE_CONTACT "zobr developers <zobr@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET zobr_cli)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzobr${ZOBR_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION} - shared library
 libzobr.so.${ZOBR_SOVERSION} exports one C function, ExtractClassName, which writes
 the name of a class file's own class into a buffer.")
# dpkg-shlibdeps finds what the library needs (libc, libstdc++, libgcc);
# the package's own shlibs file lets others depend on it the same way.
find_program(ZOBR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZOBR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)

set(ZOBR_EXACT_RUNTIME "libzobr${ZOBR_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzobr-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ZOBR_EXACT_RUNTIME}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "${PROJECT_DESCRIPTION} - development files
 The C header <zobr/zobr.h> and libzobr.so; the C++17 object model of the
 whole class file as the static library libzobr_model.a with its headers;
 CMake package files (find_package(zobr): zobr::zobr, zobr::model) and
 pkg-config files (zobr, zobr-model).")

# The command links libzobr.so.1 and the C++ run-time that libzobr1 already
# pulls in, libzip to read archives, zlib to inflate their entries and
# OpenSSL's libcrypto for the SHA-256 of `zobr classpath`: the exact library
# package, libzip's, zlib's and libssl3 (which holds libcrypto.so.3).
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zobr)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${ZOBR_EXACT_RUNTIME}, libzip4, zlib1g, libssl3")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "${PROJECT_DESCRIPTION} - command-line tool
 zobr prints class names (zobr name), lists everything a class file holds
 (zobr dump), checks that class files survive a round trip through the
 object model (zobr check) and checks a class path against a Java release
 (zobr classpath), from class files, directories, jars, jmods and the
 archives nested in them.")

include(CPack)
