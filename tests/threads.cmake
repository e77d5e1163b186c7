# SPDX-License-Identifier: MIT
# The local checks beside a login under ThreadSanitizer: the library's
# sources compiled once more, with the checks of its layers, into one test
# program. ThreadSanitizer cannot share a process with AddressSanitizer, so
# this is built in the clang tree without sanitizers (the valgrind preset),
# whose runtime package ships it.
if(auth_client_sanitized OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()
set(tsan_sources)
set(tsan_layers auth-client-core auth-client-io-curl auth-client-ca-store)
foreach(layer IN LISTS tsan_layers)
  get_target_property(layer_sources ${layer} SOURCES)
  list(TRANSFORM layer_sources PREPEND ${PROJECT_SOURCE_DIR}/)
  list(APPEND tsan_sources ${layer_sources})
endforeach()
add_executable(local-checks-tsan-test threads/local-checks-beside-login.cpp ${tsan_sources})
foreach(property IN ITEMS INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
  foreach(layer IN LISTS tsan_layers)
    set_property(TARGET local-checks-tsan-test APPEND PROPERTY ${property}
      $<TARGET_PROPERTY:${layer},${property}>)
  endforeach()
endforeach()
target_compile_options(local-checks-tsan-test PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
target_link_options(local-checks-tsan-test PRIVATE -fsanitize=thread)
target_link_libraries(local-checks-tsan-test PRIVATE CURL::libcurl OpenSSL::SSL OpenSSL::Crypto
                      yyjson::yyjson)

# clang 14's runtime cannot place its shadow memory under the wider address
# randomisation of newer kernels; without randomisation it always can.
set(no_randomisation setarch ${CMAKE_SYSTEM_PROCESSOR} -R)
add_test(NAME local-checks-tsan COMMAND ${no_randomisation}
         $<TARGET_FILE:local-checks-tsan-test>)
add_test(NAME local-checks-tsan-control COMMAND ${no_randomisation}
         $<TARGET_FILE:local-checks-tsan-test> --getter)
set_tests_properties(local-checks-tsan PROPERTIES LABELS without-sanitizers TIMEOUT 300
  ENVIRONMENT TSAN_OPTIONS=halt_on_error=1:exitcode=66)
# The control case: a getter beside a login is a race, and must be seen as one.
set_tests_properties(local-checks-tsan-control PROPERTIES LABELS without-sanitizers
  TIMEOUT 300 ENVIRONMENT TSAN_OPTIONS=halt_on_error=1:exitcode=66
  PASS_REGULAR_EXPRESSION "WARNING: ThreadSanitizer: data race")
