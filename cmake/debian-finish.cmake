# SPDX-License-Identifier: MIT
# Run by cpack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS),
# to mend two things its DEB generator cannot be told:
# - it gives a package holding a shared library postinst and postrm scripts
#   that call ldconfig; the package's ldconfig trigger does that job;
# - its Depends holds what dpkg-shlibdeps read from the symbols, which may be
#   below what the library needs; each clause of
#   CPACK_AUTH_CLIENT_DEPENDENCY_FLOORS ("name (>= version)") replaces the
#   clause of that name (or of its t64 rename) when its version is lower;
# and puts Debian unstable's libyyjson0 package beside them, unchanged
# (fetched once into CPACK_AUTH_CLIENT_UNSTABLE_DIR), since the releases the
# packages install on have no yyjson new enough.
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG dpkg REQUIRED)

function(raised_depends depends out)
  string(REPLACE ", " ";" clauses "${depends}")
  set(result)
  foreach(clause IN LISTS clauses)
    foreach(floor IN LISTS CPACK_AUTH_CLIENT_DEPENDENCY_FLOORS)
      string(REGEX REPLACE " .*" "" name "${floor}")
      string(REGEX REPLACE ".*>= ([^)]*)\\)" "\\1" wanted "${floor}")
      # Debian 13 renamed some libraries' packages with a t64 suffix
      # (libcurl4t64); the floor holds for the renamed package as well.
      if(clause MATCHES "^(${name}(t64)?)( \\(>= ([^)]*)\\))?$")
        set(package "${CMAKE_MATCH_1}")
        set(have "${CMAKE_MATCH_4}")
        if(have)
          execute_process(COMMAND ${DPKG} --compare-versions "${have}" lt "${wanted}"
                          RESULT_VARIABLE not_lower)
        endif()
        if(NOT have OR not_lower EQUAL 0)
          set(clause "${package} (>= ${wanted})")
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

# The runtime package's dependency on yyjson, met from the same folder.
function(add_unstable_yyjson out_dir)
  set(dir "${CPACK_AUTH_CLIENT_UNSTABLE_DIR}")
  file(GLOB debs "${dir}/libyyjson0_*.deb")
  if(NOT debs)
    execute_process(COMMAND "${CPACK_AUTH_CLIENT_FETCH_UNSTABLE}" "${dir}" libyyjson0
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB debs "${dir}/libyyjson0_*.deb")
  endif()
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one libyyjson0 package in ${dir}, found: ${debs}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} -f ${debs} Version OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${DPKG} --compare-versions "${version}" lt
                          "${CPACK_AUTH_CLIENT_YYJSON_REQUIRED}"
                  RESULT_VARIABLE not_lower)
  if(not_lower EQUAL 0)
    message(FATAL_ERROR "${debs} is yyjson ${version}, older than "
                        "${CPACK_AUTH_CLIENT_YYJSON_REQUIRED}")
  endif()
  file(COPY ${debs} DESTINATION "${out_dir}")
  message(STATUS "Added Debian unstable's ${debs}")
endfunction()

# The folder cpack was told to write to (-B), where the packages end up.
add_unstable_yyjson("${CPACK_PACKAGE_DIRECTORY}")
