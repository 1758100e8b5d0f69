// The program frame: the start, the command-line option and every ending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace dialfrag {

// Session flags, set only by the option dispatch.
extern int16_t chat_after_dial;
extern int16_t chat_after_answer;

// Thrown by the endings once their steps are done, caught by run_program.
struct ProgramExit {
  int code;
};

// The program from start to ending; returns the exit code. args are argv[1..].
int run_program(const std::vector<std::string>& args);

Text command_tail();
Text to_lower(std::string_view text);
inline Text to_lower(const Text& text) { return to_lower(text.view()); }

[[noreturn]] void end_program();
[[noreturn]] void end_on_break();
void await_key_before_exit();

// The program's own steps after the start (dispatch.cpp).
void program_steps();

// The command line as the system hands it over (set by run_program).
void set_command_line(const std::vector<std::string>& args);

}  // namespace dialfrag
