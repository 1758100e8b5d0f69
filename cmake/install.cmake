# Install rules and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX      binary, manual page, README, example
#   cpack --config BUILD/CPackConfig.cmake     dialfrag_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt.

include(GNUInstallDirs)

install(TARGETS dialfrag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page goes in compressed, as Debian ships them, when gzip is at
# hand; man reads either form.
set(DIALFRAG_MANPAGE ${CMAKE_SOURCE_DIR}/doc/dialfrag.1)
find_program(DIALFRAG_GZIP gzip)
if(DIALFRAG_GZIP)
  set(DIALFRAG_MANPAGE_GZ ${CMAKE_BINARY_DIR}/doc/dialfrag.1.gz)
  # -n leaves out the name and time stamp, so that the package is reproducible.
  add_custom_command(
    OUTPUT ${DIALFRAG_MANPAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${DIALFRAG_GZIP} -9 -n -c ${DIALFRAG_MANPAGE} > ${DIALFRAG_MANPAGE_GZ}
    DEPENDS ${DIALFRAG_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(dialfrag_manpage ALL DEPENDS ${DIALFRAG_MANPAGE_GZ})
  install(FILES ${DIALFRAG_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${DIALFRAG_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# CMAKE_INSTALL_DOCDIR is share/doc/dialfrag. The example keeps its CR LF line
# ends: the program reads a file with bare line feeds as one field.
install(FILES ${CMAKE_SOURCE_DIR}/examples/MODEM.INI
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(EXISTS ${CMAKE_SOURCE_DIR}/README.md)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian package.
set(DIALFRAG_MAINTAINER "dialfrag developers <dialfrag@example.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dialfrag)
set(CPACK_PACKAGE_VENDOR "dialfrag developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DIALFRAG_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "modem-to-modem call set-up for two Quake players")
# One paragraph, lines under 80 columns as a Debian description wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "dialfrag prepares a Hayes-compatible modem on a serial port, then dials a"
  "number typed at an ATDT prompt or answers an incoming call, so that two"
  "players can start a Quake deathmatch over the telephone line. It reads its"
  "settings from MODEM.INI in the current directory and writes each modem"
  "command to the port as an ECHO line through its built-in command"
  "interpreter, or through the one named by COMSPEC.")
# Not stripped: the address in a run-time error report is turned into a
# source line with addr2line on the installed binary.
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DIALFRAG_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies come from the binary itself where dpkg-shlibdeps can work
# them out; otherwise libc and libtinfo, the libraries it links dynamically.
find_program(DIALFRAG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DIALFRAG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6")
endif()

include(CPack)
