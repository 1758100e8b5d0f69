// The exit code a step of the program ends the run with, for in-process
// runs: the ending it throws is carried out as the program's frame does it
// (the report, closing the settings file, the key wait, the console put back).
#pragma once

#include <utility>

#include "driver/program.h"

namespace dialfrag::test {

// What exit_of gives for a step that returns instead of ending the run.
inline constexpr int step_returned = -1;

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
