# Install rules and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX      binary, manual page, README, example
#   cmake --workflow --preset package          dialfrag_<version>_<arch>.deb and
#                                              dialfrag-dbgsym_<version>_<arch>.ddeb
#                                              in build/package/dist
#
# Included at the end of the top-level CMakeLists.txt.

include(GNUInstallDirs)

set(DIALFRAG_MAINTAINER "dialfrag authors <dialfrag@dialfrag.dev>"
  CACHE STRING "Maintainer field of the Debian package")

# The manual page gets the version and the address for bug reports from
# the build; the tests read the page made here.
string(REGEX REPLACE "^.*<(.*)>.*$" "\\1" DIALFRAG_MAINTAINER_ADDRESS "${DIALFRAG_MAINTAINER}")
set(DIALFRAG_MANUAL_PAGE ${PROJECT_BINARY_DIR}/doc/dialfrag.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/dialfrag.1.in ${DIALFRAG_MANUAL_PAGE} @ONLY)

install(TARGETS dialfrag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the changelog go in compressed, as Debian ships them,
# when gzip is at hand; man and zless read either form.
find_program(DIALFRAG_GZIP gzip)
function(dialfrag_install_gzipped source name destination)
  if(NOT DIALFRAG_GZIP)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(gz ${PROJECT_BINARY_DIR}/doc/${name}.gz)
  # -n leaves out the name and time stamp, so that the package is reproducible.
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${DIALFRAG_GZIP} -9 -n -c ${source} > ${gz}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(dialfrag_gzip_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${destination})
endfunction()

dialfrag_install_gzipped(${DIALFRAG_MANUAL_PAGE} dialfrag.1 ${CMAKE_INSTALL_MANDIR}/man1)

# CMAKE_INSTALL_DOCDIR is share/doc/dialfrag. The example keeps its CR LF line
# ends: the program reads a file with bare line feeds as one field.
install(FILES ${PROJECT_SOURCE_DIR}/examples/MODEM.INI
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The licence in Debian's machine-readable form, and the changelog: the
# version is the project's own (no Debian revision), so it is changelog.gz.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
dialfrag_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME dialfrag)

# The newest changelog entry names the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog DIALFRAG_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT DIALFRAG_CHANGELOG_TOP MATCHES "^dialfrag \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with '${DIALFRAG_CHANGELOG_TOP}', "
    "not with version ${PROJECT_VERSION}: add an entry for it")
endif()

# The Debian package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dialfrag)
set(CPACK_PACKAGE_VENDOR "the dialfrag authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DIALFRAG_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "modem-to-modem call set-up for two Quake players")
# One paragraph, lines under 80 columns as a Debian description wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "dialfrag prepares a Hayes-compatible modem on a serial port, then dials a"
  "number typed at an ATDT prompt or answers an incoming call, so that two"
  "players can start a Quake deathmatch over the telephone line. It reads its"
  "settings from MODEM.INI in the current directory, hands each modem command"
  "as an ECHO line to its built-in command interpreter (or to the one named"
  "by COMSPEC), shows what the modem answers, and can wait for the call's"
  "result, so that a script starts the game only on a connected line.")
# The installed binary is stripped. A build with debug information (the
# package preset, RelWithDebInfo) puts the symbols in dialfrag-dbgsym, under
# /usr/lib/debug/.build-id/, where addr2line turns the address of a run-time
# error report into a source line.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/dbgsym_fixup.cmake)
else()
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DIALFRAG_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies come from the binary itself where dpkg-shlibdeps can work
# them out (libc); libtinfo, which the program loads by its soname when it
# has a terminal, is named here, as dpkg-shlibdeps cannot see it.
find_program(DIALFRAG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DIALFRAG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtinfo6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6")
endif()

include(CPack)
