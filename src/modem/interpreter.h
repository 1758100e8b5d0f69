// The command interpreter that stands in for the system's when the
// environment names none. It knows one command, the one the modem channel
// sends: "ECHO " + text + ">" + target, with COM1 to COM4 as targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "modem/serial_port.h"
#include "platform/host.h"
#include "runtime/errors.h"

namespace dialfrag {

// For each port, the modem line its last command went to and when that
// command left the line; no path after a plain file; whether the line is
// read already (tried at its first command); and what the port was at the
// first command that opened it.
struct ModemLine {
  std::string path;
  Nanos left = 0;
  bool watch_tried = false;
  PortKind kind = PortKind::unknown;
};

// A command that did not reach its port: the first one tells at the ending,
// in its last line and its exit code.
struct CommandFailure {
  bool failed = false;
  ErrorKind kind = ErrorKind::device_io_error;
  std::string command;  // what was to be written, without its CR LF
  std::string target;   // COM1 .. COM4, or what the line named instead
  std::string why;      // the path and the reason, short
};

// The call: the session marks its call command (ATD..., ATA) before it
// hands it over; once that has gone out, the line's first result of the call
// is the call's result. DIALFRAG_WAIT asks the sessions to wait for it.
struct CallState {
  enum class Waited : uint8_t { no, timed_out, ended_by_key };
  bool next_is_call = false;  // the next command is the call command
  bool placed = false;        // it went out, or was withheld from a connected line
  int wait_seconds = 0;       // 0: not asked
  std::string wait_warning;   // for a value that is no number of seconds from 1 to 600
  Waited waited = Waited::no;
};

// The ports of a run. The program frame makes the record fresh for each run.
struct ModemLines {
  ModemLine ports[4];
  int watched_port = 0;      // the port whose modem line is read (1 to 4), 0: none
  std::string watched_path;  // as messages show it
  CommandFailure first_failure;
  CallState call;
};

// The ending's line for a command that did not reach its port, such as
// "ATZ did not reach COM1 (/dev/ttyUSB9: no such device)".
std::string failure_line(const CommandFailure& failure);

// Carries out one line in this process: the text (everything between "ECHO "
// and the last ">") and CR LF go to the serial port; no character of the text
// has a special meaning. A line it refuses or cannot carry out gets a
// one-line message, on row 25 of a terminal or through the system's output
// headless, and nothing is written; the first such command is kept in
// `lines`. A port that is a terminal device is a modem line: a command is
// written to it no sooner than one second after the previous one to it has
// left the line, and on a terminal what it answers is shown on row 25 from
// its first command on. Plain files get no spacing. A line that has said
// CONNECT is the game's: no command is written to it any more.
void run_builtin_command(Console& console, ModemLines& lines, std::string_view line, char* const* environment);

}  // namespace dialfrag
