#include "runtime/ending.h"

// The start of the program's image, so that a report's address can be turned
// into a source line with addr2line.
extern "C" const char __executable_start[];

namespace dialfrag {

void end_program() { throw Ending{Ending::normal}; }

void end_on_break() { throw Ending{Ending::on_break}; }

void end_on_signal(int signal) {
  Ending ending{Ending::signalled};
  ending.signal = signal;
  throw ending;
}

[[gnu::noinline]] void report_runtime_error(ErrorKind kind) {
  auto place = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) -
               reinterpret_cast<uintptr_t>(__executable_start);
  throw Ending{Ending::runtime_error, kind, place};
}

}  // namespace dialfrag
