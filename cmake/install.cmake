# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix: the shared library (runtime
# component); the headers, the development link, a CMake package and a
# pkg-config file (development component); the Python package auth_client
# with its py.typed marker (python component); and the licence (licence
# component, which the Debian packages replace with a copyright file each).
# Tests, the internal object library, the examples and the benchmarks stay in
# the build tree.
include(CMakePackageConfigHelpers)

set(auth_client_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/auth-client)

install(TARGETS auth-client EXPORT auth-client-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES include/auth-client.h ${CMAKE_CURRENT_BINARY_DIR}/include/auth-client-version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(FILES LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT licence)

# The Python package goes where Python 3 finds it for the prefix it is
# installed under (Debian's /usr/lib/python3/dist-packages for /usr), which
# is known only when installing; AUTH_CLIENT_PYTHON_DIR, relative to the
# prefix, names another directory.
set(AUTH_CLIENT_PYTHON_DIR "" CACHE STRING
    "Where the Python package auth_client is installed, relative to the prefix (empty: ask Python 3)")
find_package(Python3 QUIET COMPONENTS Interpreter)
set(auth_client_python_dir "${AUTH_CLIENT_PYTHON_DIR}")
if(NOT auth_client_python_dir AND NOT Python3_Interpreter_FOUND)
  set(auth_client_python_dir lib/python3/dist-packages)
  message(STATUS "No Python 3 found: the Python package will be installed in "
                 "${auth_client_python_dir} below the prefix (AUTH_CLIENT_PYTHON_DIR sets another)")
endif()
install(CODE "
  set(python_dir \"${auth_client_python_dir}\")
  if(NOT python_dir)
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" -I
                            \"${CMAKE_CURRENT_SOURCE_DIR}/cmake/python-dir.py\" \"\${CMAKE_INSTALL_PREFIX}\"
                    OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${python_dir}/auth_client\" TYPE FILE
       FILES \"${CMAKE_CURRENT_SOURCE_DIR}/python/auth_client/__init__.py\"
             \"${CMAKE_CURRENT_SOURCE_DIR}/python/auth_client/native.py\"
             \"${CMAKE_CURRENT_SOURCE_DIR}/python/auth_client/py.typed\")"
  COMPONENT python)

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
