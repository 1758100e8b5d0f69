// The program's frame, in-process on the fake host: a whole run, or the
// ending of one step carried out as the frame does it (the report, closing
// the settings file, the key wait, the console put back).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "support/endings.h"
#include "support/fake_host.h"

namespace dialfrag::test {

// Runs the whole program on the fake host; returns the exit code. `program`
// is made fresh for it, and holds the run's records afterwards.
inline int run_in_process(FakeHost& fake, Program& program, const std::vector<std::string>& args) {
  program = Program();
  program.command_line = args;
  return run_program(fake, program);
}

// The exit code a step ends the run with, its ending carried out by the
// frame; step_returned for a step that returns.
template <class Step>
int exit_of(Console& console, SettingsFile& file, Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const Ending& ending) {
    return carry_out_ending(console, file, ending);
  }
  return step_returned;
}

}  // namespace dialfrag::test
