# SPDX-License-Identifier: MIT
# The integration tests once more against libcurl 8 where the system's is
# older (Debian 12's 7.88): the backports' package, which runs there
# unchanged, unpacked into the build tree by the integration-curl8-fetch
# fixture (from the Debian archive the machine's apt uses) and put first on
# the loader's path. Each case checks that libcurl reports that version.
option(AUTH_CLIENT_TEST_LIBCURL8
       "Also run the integration tests against the backports' libcurl 8 where the system's is older"
       OFF)
if(AUTH_CLIENT_TEST_LIBCURL8)
  if(CURL_VERSION_STRING VERSION_GREATER_EQUAL 8)
    message(STATUS "libcurl ${CURL_VERSION_STRING} is 8 or later: "
                   "the integration tests run against it alone")
  else()
    set(libcurl8 ${CMAKE_CURRENT_BINARY_DIR}/libcurl8)
    add_test(NAME integration-curl8-fetch
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fetch-libcurl.sh ${libcurl8})
    set_tests_properties(integration-curl8-fetch PROPERTIES
      FIXTURES_SETUP libcurl8 TIMEOUT 300 LABELS integration-curl8)
    add_integration_tests(integration-curl8 integration-curl8 "" 1
      ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/with-libcurl.sh ${libcurl8})
    get_property(curl8_tests DIRECTORY PROPERTY TESTS)
    list(FILTER curl8_tests INCLUDE REGEX "^integration-curl8(-|$)")
    list(REMOVE_ITEM curl8_tests integration-curl8-fetch)
    set_tests_properties(${curl8_tests} PROPERTIES FIXTURES_REQUIRED libcurl8)
  endif()
endif()
