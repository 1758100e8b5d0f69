# The program's sources, layer by layer from the bottom (HACKING.md, "How the
# code is laid out"). dialfrag_core gets every source but driver/main.cpp;
# the headers are listed for the layer check.
set(DIALFRAG_SOURCES)
set(DIALFRAG_HEADERS)
# platform: the seam and the POSIX host
list(APPEND DIALFRAG_SOURCES
  platform/clock.cpp
  platform/files.cpp
  platform/host.cpp
  platform/posix_host.cpp
  platform/serial_device.cpp
  platform/signals.cpp
  platform/terminfo.cpp
  platform/write_all.cpp)
list(APPEND DIALFRAG_HEADERS
  platform/clock.h
  platform/files.h
  platform/host.h
  platform/posix_host.h
  platform/serial_device.h
  platform/signals.h
  platform/terminfo.h
  platform/write_all.h)
# runtime: the error kinds and the endings
list(APPEND DIALFRAG_SOURCES
  runtime/ending.cpp
  runtime/errors.cpp)
list(APPEND DIALFRAG_HEADERS
  runtime/ending.h
  runtime/errors.h)
# text: text values and the command tail
list(APPEND DIALFRAG_SOURCES
  text/command_tail.cpp
  text/text.cpp)
list(APPEND DIALFRAG_HEADERS
  text/command_tail.h
  text/text.h)
# terminal: the renderer, the key decoder, code page 437, the escape
# sequences, and the link that pumps the terminal
list(APPEND DIALFRAG_SOURCES
  terminal/cp437.cpp
  terminal/display.cpp
  terminal/key_decoder.cpp
  terminal/result_codes.cpp
  terminal/terminal_link.cpp)
list(APPEND DIALFRAG_HEADERS
  terminal/cp437.h
  terminal/display.h
  terminal/key_decoder.h
  terminal/result_codes.h
  terminal/sequences.h
  terminal/terminal_link.h)
# console: its start, finish and hand-over, screen, status row, keyboard and
# line input
list(APPEND DIALFRAG_SOURCES
  console/keyboard.cpp
  console/lifecycle.cpp
  console/line_input.cpp
  console/screen.cpp
  console/status_row.cpp)
list(APPEND DIALFRAG_HEADERS
  console/console.h
  console/keyboard.h
  console/lifecycle.h
  console/line_input.h
  console/screen.h
  console/status_row.h)
# settings: the MODEM.INI reader
list(APPEND DIALFRAG_SOURCES
  settings/modem_settings.cpp
  settings/settings_file.cpp)
list(APPEND DIALFRAG_HEADERS
  settings/modem_settings.h
  settings/settings_file.h)
# modem: command channel, interpreter, serial ports, preparation
list(APPEND DIALFRAG_SOURCES
  modem/call_result.cpp
  modem/command_channel.cpp
  modem/interpreter.cpp
  modem/preparation.cpp
  modem/serial_port.cpp)
list(APPEND DIALFRAG_HEADERS
  modem/call_result.h
  modem/command_channel.h
  modem/interpreter.h
  modem/preparation.h
  modem/serial_port.h)
# session: the dial and answer sessions
list(APPEND DIALFRAG_SOURCES
  session/answer_session.cpp
  session/dial_session.cpp)
list(APPEND DIALFRAG_HEADERS
  session/sessions.h)
# driver: the program frame, the dispatch and the notices
list(APPEND DIALFRAG_SOURCES
  driver/dispatch.cpp
  driver/notices.cpp
  driver/program.cpp)
list(APPEND DIALFRAG_HEADERS
  driver/notices.h
  driver/program.h)
list(TRANSFORM DIALFRAG_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM DIALFRAG_HEADERS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
