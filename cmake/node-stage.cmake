# SPDX-License-Identifier: MIT
# The Node.js package (node/) staged into the build tree as an installed
# package, with its dependencies from the npm registry as
# node/package-lock.json pins them (npm ci):
# build/PRESET/node/node_modules/auth-client, beside the example
# examples/node/login.mjs, which imports it by name. Included by the example
# hosts and by the Node.js tests; each include sets the paths below, the
# first also makes the target node-package. Part of every build where the
# tests are built; elsewhere (the demo's tree) only when asked for, as the
# npm registry may be out of reach. Not in a tree with sanitizers, whose
# library Node cannot load.
if(AUTH_CLIENT_SANITIZE)
  return()
endif()
find_program(NODE_COMMAND NAMES node nodejs)
find_program(NPM_COMMAND npm)
if(NOT NODE_COMMAND OR NOT NPM_COMMAND)
  return()
endif()
set(node_source ${PROJECT_SOURCE_DIR}/node)
set(node_stage ${PROJECT_BINARY_DIR}/node)
set(node_package ${node_stage}/node_modules/auth-client)
set(node_files index.js index.mjs index.d.ts lib/codes.js lib/control.js lib/dispatcher.js
  lib/library.js lib/limits.js lib/worker.js)
list(TRANSFORM node_files PREPEND ${node_source}/ OUTPUT_VARIABLE node_sources)
if(TARGET node-package)
  return()
endif()

# The dependencies, exactly as the lock file says; koffi's prebuilt binary
# comes in its optional dependency, so nothing is compiled.
set(node_installed ${node_package}/node_modules/.package-lock.json)
add_custom_command(OUTPUT ${node_installed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${node_package}
  COMMAND ${CMAKE_COMMAND} -E copy ${node_source}/package.json ${node_source}/package-lock.json
          ${node_package}
  COMMAND ${NPM_COMMAND} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${node_package}
  DEPENDS ${node_source}/package.json ${node_source}/package-lock.json
  COMMENT "Installing the Node.js package's dependencies (npm ci)"
  VERBATIM)
set(node_staged ${node_stage}/staged.stamp)
add_custom_command(OUTPUT ${node_staged}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${node_source}/lib ${node_package}/lib
  COMMAND ${CMAKE_COMMAND} -E copy ${node_source}/index.js ${node_source}/index.mjs
          ${node_source}/index.d.ts ${node_package}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/node/login.mjs ${node_stage}
  COMMAND ${CMAKE_COMMAND} -E touch ${node_staged}
  DEPENDS ${node_sources} ${node_installed} ${PROJECT_SOURCE_DIR}/examples/node/login.mjs
  VERBATIM)
# CTest's BUILD_TESTING (ON unless set) is defined only after the example
# hosts are added.
if(AUTH_CLIENT_BUILD_TESTS AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING))
  set(node_package_all ALL)
endif()
add_custom_target(node-package ${node_package_all} DEPENDS ${node_staged})
