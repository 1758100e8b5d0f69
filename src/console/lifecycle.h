// The console's life: started before the program's first step, finished in
// every ending, and lent to another program (the command interpreter) and
// taken back around each run of it.
#pragma once

#include "console/console.h"

namespace dialfrag {

void start_console(Console& console);
void finish_console(Console& console);

// The terminal goes to another program: the keys typed so far are kept, the
// keyboard protocol popped, the terminal's own mode put back, the cursor shown
// at the print position. Taken back afterwards: the run's mode and protocol
// again, and the print position where the other program left the cursor.
void lend_terminal(Console& console);
void take_terminal_back(Console& console);

}  // namespace dialfrag
