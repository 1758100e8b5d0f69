// The program frame: the start, every ending's steps and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ending.h"

namespace dialfrag {

// Session flags, set only by the option dispatch.
extern int16_t chat_after_dial;
extern int16_t chat_after_answer;

// The program from start to ending; returns the exit code. args are argv[1..].
int run_program(const std::vector<std::string>& args);

// Carries out the steps of an ending that has been thrown, and gives the exit
// code. A failure during the steps ends the run at once with its own code:
// the settings file is closed and the console finished, nothing more.
int carry_out_ending(Ending ending);

// The program's own steps after the start (dispatch.cpp).
void program_steps();

}  // namespace dialfrag
