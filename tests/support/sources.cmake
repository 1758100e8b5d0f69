# The test toolkit's sources (tests/support), in three parts by what they
# need, for the libraries in tests/support/CMakeLists.txt and for the fuzz
# targets, which build their own copies with their own options.
#
# Tools: temporary directories, child processes, pseudo-terminals and the
# libvterm screen; POSIX and libvterm only.
set(DIALFRAG_TEST_TOOLS_SOURCES
  temp_dir.cpp)
# The in-process side: the fake host and the model-against-libvterm check.
set(DIALFRAG_TEST_SUPPORT_SOURCES
  fake_host.cpp)
# The real binary on a pseudo-terminal, and the modem stand-in.
set(DIALFRAG_PTY_HARNESS_SOURCES
  pty_harness.cpp
  pty_modem.cpp)
list(TRANSFORM DIALFRAG_TEST_TOOLS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM DIALFRAG_TEST_SUPPORT_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM DIALFRAG_PTY_HARNESS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
