# SPDX-License-Identifier: MIT
# The Node.js package's tests, against the package as the build stages it
# (cmake/node-stage.cmake). They run with Node's own test runner, each file
# in a sandbox of its own (the stand-in's state is per sandbox), against this
# tree's library. Node is not built with AddressSanitizer, so like the C#
# tests these run only in a tree without sanitizers.
if(AUTH_CLIENT_SANITIZE)
  return()
endif()
find_program(NODE_COMMAND NAMES node nodejs)
find_program(NPM_COMMAND npm)
if(NODE_COMMAND)
  execute_process(COMMAND ${NODE_COMMAND} --version OUTPUT_VARIABLE node_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^v" "" node_version "${node_version}")
endif()
if(NOT NODE_COMMAND OR NOT NPM_COMMAND OR node_version VERSION_LESS 18)
  auth_client_leave_out("the Node.js tests" "Node.js 18 or later, or npm" "nodejs and npm")
  return()
endif()

include(${PROJECT_SOURCE_DIR}/cmake/node-stage.cmake)

# The types, as a TypeScript user in strict mode sees them (the compiler
# comes with the package's development dependencies).
file(WRITE ${node_stage}/tsconfig.json "{
  \"compilerOptions\": {
    \"strict\": true, \"noEmit\": true, \"target\": \"es2022\",
    \"module\": \"node16\", \"moduleResolution\": \"node16\",
    \"typeRoots\": [\"${node_package}/node_modules/@types\"], \"types\": [\"node\"],
    \"paths\": {\"auth-client\": [\"${node_package}/index.d.ts\"]}
  },
  \"files\": [\"${CMAKE_CURRENT_SOURCE_DIR}/hosts/node/types.mts\",
              \"${CMAKE_CURRENT_SOURCE_DIR}/hosts/node/types-commonjs.cts\"]
}
")
add_test(NAME node-types
  COMMAND ${NODE_COMMAND} ${node_package}/node_modules/typescript/bin/tsc -p ${node_stage})
set_tests_properties(node-types PROPERTIES LABELS without-sanitizers TIMEOUT 300)


# Each test file in a sandbox of its own.
set(node_tests builtin transport timeout kinds cancel lifecycle example)
foreach(name IN LISTS node_tests)
  add_test(NAME node-${name}
    COMMAND ${sandbox} ${NODE_COMMAND} --test
            ${CMAKE_CURRENT_SOURCE_DIR}/hosts/node/${name}.test.mjs)
  set_tests_properties(node-${name} PROPERTIES LABELS without-sanitizers TIMEOUT 300
    ENVIRONMENT "AUTH_CLIENT_LIBRARY=$<TARGET_FILE:auth-client>;AUTH_CLIENT_NODE_STAGE=${node_stage};AUTH_CLIENT_HEADER=${PROJECT_SOURCE_DIR}/include/auth-client.h")
endforeach()

# The package as `npm pack` makes it, installed into an empty project and
# run there; the fresh Debian roots of the package tests then run that
# project with the release's nodejs against the Debian package's library.
add_test(NAME install-npm-pack
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/npm-pack-test.sh ${node_source} ${PROJECT_VERSION}
          ${CMAKE_CURRENT_BINARY_DIR}/install-npm-pack)
set_tests_properties(install-npm-pack PROPERTIES LABELS without-sanitizers TIMEOUT 300
  FIXTURES_SETUP node-project ENVIRONMENT "AUTH_CLIENT_LIBRARY=$<TARGET_FILE:auth-client>")
foreach(suite IN LISTS package_releases)
  if(TEST install-fresh-${suite})
    set_property(TEST install-fresh-${suite} APPEND PROPERTY FIXTURES_REQUIRED node-project)
    set_property(TEST install-fresh-${suite} APPEND PROPERTY ENVIRONMENT
      AUTH_CLIENT_NODE_PROJECT=${CMAKE_CURRENT_BINARY_DIR}/install-npm-pack/project)
  endif()
endforeach()

# ./scripts/demo.sh with the npm registry out of reach: it leaves the
# Node.js host out, says why, and runs the demo all the same.
add_test(NAME demo-npm-refused
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/demo-npm-refused-test.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/demo-npm-refused)
set_tests_properties(demo-npm-refused PROPERTIES TIMEOUT 900 LABELS without-sanitizers)
