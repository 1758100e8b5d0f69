// What ended a step of the program: it returned, or it threw the Ending
// record that the program's frame would carry out. The steps below the frame
// are checked on the record itself, without the frame's report, key wait and
// put-back console (support/program_frame.h runs those).
#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "runtime/ending.h"
#include "runtime/errors.h"

namespace dialfrag {

// A run-time error as gtest prints it: its number and text.
inline void PrintTo(ErrorKind kind, std::ostream* os) { *os << error_number(kind) << " \"" << error_text(kind) << '"'; }

namespace test {

// The exit code a step that returns is given by exit_of (program_frame.h).
inline constexpr int step_returned = -1;

// What ended a step.
struct StepEnd {
  bool ended = false;  // the step threw an ending; false when it returned
  Ending::Kind kind = Ending::normal;
  std::optional<ErrorKind> error;  // a run-time error: which one
  int exit_code = step_returned;   // the code the ending gives the run

  friend bool operator==(const StepEnd&, const StepEnd&) = default;
  // Ended with that run-time error.
  friend bool operator==(const StepEnd& end, ErrorKind kind) { return end.error == kind; }
};

// The step returned.
inline const StepEnd returned{};
// It ended the run as end_program does, or as end_on_break does.
inline const StepEnd normal_ending{true, Ending::normal, std::nullopt, 0};
inline const StepEnd break_ending{true, Ending::on_break, std::nullopt, 0};
// It ended the run with the run-time error.
inline StepEnd error_ending(ErrorKind kind) { return {true, Ending::runtime_error, kind, error_number(kind)}; }

inline void PrintTo(const StepEnd& end, std::ostream* os) {
  if (!end.ended) {
    *os << "returned";
  } else if (end.error) {
    *os << "run-time error ";
    PrintTo(*end.error, os);
  } else {
    *os << (end.kind == Ending::on_break ? "break" : "normal ending");
  }
  if (end.ended) *os << ", exit code " << end.exit_code;
}

// Runs the step and gives what ended it.
template <class Step>
StepEnd error_of(Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const Ending& ending) {
    StepEnd end{true, ending.kind, std::nullopt, ending.exit_code()};
    if (ending.kind == Ending::runtime_error) end.error = ending.error;
    return end;
  }
  return returned;
}

}  // namespace test
}  // namespace dialfrag
