# SPDX-License-Identifier: MIT
# Debian packages, one per install component, named as Debian names a shared
# library's packages: libauth-client1 holds the versioned library and its
# SONAME link, libauth-client-dev everything a program needs to build
# against it, python3-auth-client the Python binding. Configure with
# -DCMAKE_INSTALL_PREFIX=/usr so that the library lands in Debian's multiarch
# directory, then run cpack in the build tree.
set(AUTH_CLIENT_PACKAGE_MAINTAINER
    "Maintainer not set - configure with -DAUTH_CLIENT_PACKAGE_MAINTAINER <nobody@example.com>"
    CACHE STRING "Maintainer field of the Debian packages: \"Name <address>\"")
set(auth_client_runtime_package libauth-client${PROJECT_VERSION_MAJOR})
# What the library needs beyond the symbols dpkg-shlibdeps sees: configure
# refuses a yyjson older than 0.12, and the options the built-in backend sets
# need libcurl 7.87 (an older one refuses them, and every request fails).
set(auth_client_dependency_floors
    "libyyjson0 (>= ${yyjson_required})" "libcurl4 (>= ${curl_required})")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME auth-client)
set(CPACK_PACKAGE_VENDOR "the auth-client authors")
set(CPACK_PACKAGE_CONTACT "${AUTH_CLIENT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that the install step sees the final prefix (the
# pkg-config file and the Python package's directory depend on it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The descriptions: what the library is, and where this build sends requests.
string(CONCAT auth_client_about
  "auth-client logs users in to the accounts of an online service over HTTPS\n"
  "with JSON bodies: login with an e-mail address and a password (keeping the\n"
  "session token and user id), registration, and password recovery with a\n"
  "passcode the service sends to the account. It also checks passwords and\n"
  "e-mail addresses locally. Its interface is plain C, so that any language\n"
  "that loads C libraries can bind to it.\n"
  "\n"
  "This build sends its requests to these addresses, compiled in:\n"
  "  account service: ${ACCOUNT_API_BASE}\n"
  "  AAA service:     ${AAA_API_BASE}\n"
  "\n")
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "client library for the user accounts of an online service\n" ${auth_client_about}
  "This package holds the shared library.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "client library for online service accounts - development files\n" ${auth_client_about}
  "This package holds the C header, the development link, a CMake package\n"
  "and a pkg-config file.")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
  "client library for online service accounts - Python 3 binding\n" ${auth_client_about}
  "This package holds the Python 3 module auth_client, which binds to the\n"
  "shared library with ctypes and brings an HTTPS transport of its own.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${auth_client_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# dpkg-shlibdeps reads what the library links (libcurl4, libyyjson0, the C
# and C++ runtimes) from their symbol files; debian-finish.cmake then raises
# libcurl4 and libyyjson0 to the floors above.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs and a symbols file, so that packages of programs built against the
# library depend on it; the ldconfig trigger makes the loader's cache see it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file(cmake/debian/symbols.in ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libauth-client-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The development link must point at exactly this build's library; a
# program built against the shared library needs nothing else of the
# library's dependencies (the CMake package and the pkg-config file ask for
# none).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${auth_client_runtime_package} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-auth-client)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The module loads the library by its SONAME, so it needs exactly this build.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3:any, ${auth_client_runtime_package} (= ${PROJECT_VERSION})")

# CPack writes postinst and postrm scripts that call ldconfig; the trigger
# does that job, so debian-finish.cmake takes them out again.
set(CPACK_AUTH_CLIENT_DEPENDENCY_FLOORS "${auth_client_dependency_floors}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian-finish.cmake)
# Neither Debian 12 nor 13 has a yyjson new enough; Debian unstable's
# libyyjson0 needs nothing beyond libc and installs unchanged on both, so it
# goes beside the packages, fetched once into this build tree.
set(CPACK_AUTH_CLIENT_FETCH_UNSTABLE ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch-unstable.sh)
set(CPACK_AUTH_CLIENT_UNSTABLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian/unstable)
set(CPACK_AUTH_CLIENT_YYJSON_REQUIRED ${yyjson_required})

include(CPack)

# Every package carries the licence as a machine-readable copyright file,
# and a changelog; plain `cmake --install` leaves these Debian files out.
file(READ LICENSE licence_text)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence_text "${licence_text}")
string(STRIP "${licence_text}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
configure_file(cmake/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
# Debian wants it compressed as gzip -9n does: no name, no time stamp.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_COMMAND} -9nf --keep ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(debian-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()
