// The command interpreter that stands in for the system's when the
// environment names none. It knows one command, the one the modem channel
// sends: "ECHO " + text + ">" + target, with COM1 to COM4 as targets.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/host.h"

namespace dialfrag {

// For each port, the modem line its last command went to and when that
// command left the line; no path after a plain file. The program frame makes
// the record fresh for each run.
struct ModemLine {
  std::string path;
  Nanos left = 0;
};
struct ModemLines {
  ModemLine ports[4];
};

// Carries out one line in this process: the text (everything between "ECHO "
// and the last ">") and CR LF go to the serial port; no character of the text
// has a special meaning. A line it refuses or cannot carry out gets a
// one-line message through the system's output, and nothing is written.
// A port that is a terminal device is a modem line: a command is written to
// it no sooner than one second after the previous one to it has left the
// line. Plain files get no spacing.
void run_builtin_command(Console& console, ModemLines& lines, std::string_view line, char* const* environment);

}  // namespace dialfrag
