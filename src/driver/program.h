// The program frame: the start, every ending and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "text/text.h"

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

[[noreturn]] void end_program();
[[noreturn]] void end_on_break();
void await_key_before_exit();

// The program's own steps after the start (dispatch.cpp).
void program_steps();

}  // namespace dialfrag
