# Debian packages, one per install component, named as Debian names a shared
# library's packages: libauth-client1 holds the versioned library and its
# SONAME link, libauth-client-dev everything a program needs to build
# against it. Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library
# lands in Debian's multiarch directory, then run cpack in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME auth-client)
set(CPACK_PACKAGE_VENDOR "auth-client developers")
set(CPACK_PACKAGE_CONTACT "auth-client developers <auth-client@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Client library for the user accounts of an online service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR, so that the install step sees the final prefix (the
# pkg-config file records it).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(auth_client_runtime_package libauth-client${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${auth_client_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Client library for the user accounts of an online service (shared library)")
# dpkg-shlibdeps reads what the library links (libcurl4, libyyjson0, the C
# and C++ runtimes) and the versions it needs from their symbol files. It
# sees symbols only, not the options the built-in backend sets, which need
# 7.87 (an older libcurl refuses them, and every request fails).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libcurl4 (>= ${curl_required})")
# A shlibs file, so that packages of programs built against the library
# depend on it (only the runtime package holds a shared object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libauth-client-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Client library for the user accounts of an online service (development files)")
# The development link must point at exactly this build's library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${auth_client_runtime_package} (= ${PROJECT_VERSION}), libcurl4-openssl-dev | libcurl-dev, libyyjson-dev")

include(CPack)
