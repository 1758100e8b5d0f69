// The endings of a run, which every layer may call. They cannot reach the
// console or the settings file below which they sit, so each ends the run by
// throwing a plain record; the program frame at the top (driver/program.cpp)
// catches it and carries out the ending's steps in order: the report text,
// closing the settings file, the key wait, finishing the console, the exit
// code.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

namespace dialfrag {

struct Ending {
  enum Kind : uint8_t { normal, on_break, runtime_error, signalled };
  Kind kind = normal;
  ErrorKind error = ErrorKind::illegal_function_call;  // a run-time error: which one
  uintptr_t place = 0;  // a run-time error: the failing call's offset in the program's image
  int signal = 0;       // signalled: the signal that ends the program

  int exit_code() const {
    if (kind == runtime_error) return error_number(error);
    return kind == signalled ? 128 + signal : 0;
  }
};

// The normal ending.
[[noreturn]] void end_program();
// Ctrl-C or Ctrl-Break at the number prompt: "*Break*", the key wait.
[[noreturn]] void end_on_break();
// The run-time error report: "<text> in module DIALFRAG at address ssss:oooo",
// the key wait, the error's number as the exit code. The address is the place
// of the call to this function.
[[noreturn]] void report_runtime_error(ErrorKind kind);
// A signal asked the program to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT): the
// console is put back, then the program ends by the signal.
[[noreturn]] void end_on_signal(int signal);

}  // namespace dialfrag
