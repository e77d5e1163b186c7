# SPDX-License-Identifier: MIT
# Run by cpack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS),
# to mend two things its DEB generator cannot be told:
# - it gives a package holding a shared library postinst and postrm scripts
#   that call ldconfig; the package's ldconfig trigger does that job;
# - its Depends holds what dpkg-shlibdeps read from the symbols, which may be
#   below what the library needs; each clause of
#   CPACK_AUTH_CLIENT_DEPENDENCY_FLOORS ("name (>= version)") replaces the
#   clause of that name when its version is lower.
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG dpkg REQUIRED)

function(raised_depends depends out)
  string(REPLACE ", " ";" clauses "${depends}")
  set(result)
  foreach(clause IN LISTS clauses)
    foreach(floor IN LISTS CPACK_AUTH_CLIENT_DEPENDENCY_FLOORS)
      string(REGEX REPLACE " .*" "" name "${floor}")
      string(REGEX REPLACE ".*>= ([^)]*)\\)" "\\1" wanted "${floor}")
      if(clause MATCHES "^${name}( \\(>= ([^)]*)\\))?$")
        set(have "${CMAKE_MATCH_2}")
        if(have)
          execute_process(COMMAND ${DPKG} --compare-versions "${have}" lt "${wanted}"
                          RESULT_VARIABLE not_lower)
        endif()
        if(NOT have OR not_lower EQUAL 0)
          set(clause "${floor}")
        endif()
      endif()
    endforeach()
    if(NOT clause IN_LIST result)
      list(APPEND result "${clause}")
    endif()
  endforeach()
  list(JOIN result ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script IN ITEMS postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      # Only CPack's own script, which does nothing but call ldconfig.
      string(REGEX REPLACE "#[^\n]*\n|set -e\n|if \\[[^\n]*\n|then\n|fi\n|ldconfig\n|[ \t\n]" ""
             rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE "${path}")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  if(control MATCHES "\nDepends: ([^\n]*)")
    set(depends "${CMAKE_MATCH_1}")
    raised_depends("${depends}" raised)
    string(REPLACE "\nDepends: ${depends}\n" "\nDepends: ${raised}\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
