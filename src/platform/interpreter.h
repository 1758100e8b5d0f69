// The command interpreter that stands in for the system's when the
// environment names none. It knows one command, the one the modem channel
// sends: "ECHO " + text + ">" + target, with COM1 to COM4 as targets.
#pragma once

#include <string_view>

namespace dialfrag {

// Carries out one line in this process: the text (everything between "ECHO "
// and the last ">") and CR LF go to the serial port; no character of the text
// has a special meaning. A line it refuses or cannot carry out gets a
// one-line message through the system's output, and nothing is written.
void run_builtin_command(std::string_view line, char* const* environment);

}  // namespace dialfrag
