# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack
# 3.25 writes the md5sums of the dbgsym package with the absolute paths of
# its staging folder, and gives the package no documentation folder. This
# makes the .ddeb again with md5sums relative to the root and with
# usr/share/doc/<package>-dbgsym a link to the main package's folder (whose
# copyright and changelog cover it), as Debian's own dbgsym packages have it.
find_program(DIALFRAG_DPKG_DEB dpkg-deb)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(main ${CMAKE_MATCH_1})
  if(NOT DIALFRAG_DPKG_DEB)
    message(WARNING "dpkg-deb not found: ${package} keeps CPack's md5sums")
    continue()
  endif()
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-fixup)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${DIALFRAG_DPKG_DEB} --raw-extract ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(f IN LISTS files)
    file(MD5 ${root}/${f} md5)
    string(APPEND sums "${md5}  ${f}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${sums}")
  # Debug files are read, never run.
  file(GLOB_RECURSE debug_files ${root}/usr/lib/debug/*.debug)
  if(debug_files)
    file(CHMOD ${debug_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${main} ${root}/usr/share/doc/${main}-dbgsym SYMBOLIC)
  execute_process(COMMAND ${DIALFRAG_DPKG_DEB} --root-owner-group --build ${root} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
