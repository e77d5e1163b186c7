# What `cmake --install` puts under the prefix: the shared library (runtime
# component), and the header, the development link, a CMake package and a
# pkg-config file (development component). Tests, the internal object
# library, the examples and the benchmarks stay in the build tree.
include(CMakePackageConfigHelpers)

set(auth_client_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/auth-client)

install(TARGETS auth-client EXPORT auth-client-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES include/auth-client.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

# find_package(auth-client 1.0 CONFIG) -> auth-client::auth-client
install(EXPORT auth-client-targets
  NAMESPACE auth-client::
  FILE auth-client-targets.cmake
  DESTINATION ${auth_client_cmake_dir}
  COMPONENT development)
configure_package_config_file(cmake/auth-client-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/auth-client-config.cmake
  INSTALL_DESTINATION ${auth_client_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/auth-client-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/auth-client-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/auth-client-config-version.cmake
  DESTINATION ${auth_client_cmake_dir}
  COMPONENT development)

# pkg-config has no notion of a relocatable prefix, and the prefix is only
# known when installing (`cmake --install --prefix DIR`, or /usr in the
# Debian packages). Everything else is filled in now, the prefix then.
set(prefix "@prefix@")
configure_file(cmake/auth-client.pc.in ${CMAKE_CURRENT_BINARY_DIR}/auth-client.pc.in @ONLY)
unset(prefix)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/auth-client.pc\")
  message(STATUS \"Installing: \${pc_file}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/auth-client.pc.in\" \"\${pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")"
  COMPONENT development)
