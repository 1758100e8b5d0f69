# The test toolkit's sources (tests/support), in parts by what they need,
# for the libraries in tests/support/CMakeLists.txt and for the fuzz
# targets, which build their own copies with their own options.
#
# The libvterm screen, and UTF-8.
set(DIALFRAG_VTERM_SCREEN_SOURCES
  utf8.cpp
  vterm_screen.cpp)
# Tools: temporary directories, child processes, pseudo-terminals, the
# libvterm screen and the Linux console's model; POSIX and libvterm only.
set(DIALFRAG_TEST_TOOLS_SOURCES
  console_screen.cpp
  process.cpp
  serial_pty.cpp
  temp_dir.cpp
  ${DIALFRAG_VTERM_SCREEN_SOURCES})
# The in-process side: the fake host and the model-against-libvterm check.
set(DIALFRAG_TEST_SUPPORT_SOURCES
  fake_host.cpp
  terminal_check.cpp)
# The real binary on a pseudo-terminal, the modem stand-in, and a flood from
# a modem line's far end.
set(DIALFRAG_PTY_HARNESS_SOURCES
  line_flood.cpp
  pty_harness.cpp
  pty_modem.cpp)
foreach(list VTERM_SCREEN TEST_TOOLS TEST_SUPPORT PTY_HARNESS)
  list(TRANSFORM DIALFRAG_${list}_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
