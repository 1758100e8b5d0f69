// The call's result: what the modem said after the call command, waited for
// when DIALFRAG_WAIT asks, and told in the ending's last line and exit code.
#pragma once

#include <string>

#include "console/console.h"
#include "modem/interpreter.h"

namespace dialfrag {

// DIALFRAG_WAIT from the environment: a number of seconds from 1 to 600.
// Any other value is not used, and the warning for it is kept.
void read_wait_setting(CallState& call, char* const* environment);

// When asked, and the call went out on a line that is read and has no result
// yet: reads on for up to the seconds asked, row 25 showing the time left.
// A key ends the wait early and is not kept.
void wait_for_call_result(Console& console, ModemLines& lines);

// What a normal ending says last: the first command that did not reach its
// port, a call that was not made, or, when asked to wait, the call's result.
// An empty line says nothing. The warning goes to standard error.
struct EndingNote {
  std::string line;
  int exit_code = 0;
  std::string warning;
};
EndingNote ending_note(const Console& console, const ModemLines& lines);

}  // namespace dialfrag
