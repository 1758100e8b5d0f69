// The command tail: what the system hands the program of its command line.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

namespace dialfrag {

// The words of the command line after the program's name (argv[1..]).
using CommandLine = std::vector<std::string>;

// The tail as the system hands it over: the words joined by single spaces, at
// most 126 bytes, leading spaces dropped, cut at a carriage return or a zero
// byte, letters a to z made capitals.
Text command_tail(const CommandLine& command_line);

}  // namespace dialfrag
