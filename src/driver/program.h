// The program frame: the run's records, the start, every ending's steps and
// the exit code.
#pragma once

#include "console/console.h"
#include "modem/call_result.h"
#include "modem/interpreter.h"
#include "platform/host.h"
#include "runtime/ending.h"
#include "session/sessions.h"
#include "settings/settings_file.h"
#include "text/command_tail.h"

namespace dialfrag {

// The program's state: plain records, made fresh for each run and passed down
// by reference to the steps that work on them.
struct Program {
  CommandLine command_line;
  SessionFlags flags;
  Console console;
  SettingsFile file;
  ModemLines modem_lines;
};

// The program from start to ending on the machine given; returns the exit
// code. `command_line` is argv[1..].
int run_program(Host& machine, CommandLine command_line);
// The same on records the caller made fresh (with the command line filled
// in), so that a test can look at them afterwards.
int run_program(Host& machine, Program& program);

// Carries out the steps of an ending that has been thrown, and gives the exit
// code. A failure during the steps ends the run at once with its own code:
// the settings file is closed and the console finished, nothing more. A
// normal ending gives the note's last line and exit code (a command that
// did not reach its port, the call's result); its warning goes to standard
// error once the terminal is back.
int carry_out_ending(Console& console, SettingsFile& file, Ending ending, const EndingNote* note = nullptr);

// The program's own steps after the start (dispatch.cpp).
void program_steps(Program& program);

}  // namespace dialfrag
