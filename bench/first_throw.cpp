// The first C++ throw of a run, as the program's normal end makes it: an
// Ending thrown by end_program() and caught a few frames up, timed in a fresh
// process linked as the program is and holding all of its code, so that the
// unwinder searches tables of the same size. A second throw timed after it
// shows what only the first one pays: the unwinder's first look at the image
// and the pages it touches on the way.
//
//   bench_first_throw          prints "first_ns F second_ns S"
//   bench_first_throw --run    ARGS...   the program itself (keeps its code in the image)
#include <chrono>
#include <cstdio>
#include <string_view>

#include "driver/program.h"
#include "platform/posix_host.h"
#include "runtime/ending.h"
#include "terminal/sequences.h"

namespace {

// The frames between the end and the program frame that catches it.
template <int depth>
[[gnu::noinline]] void steps() {
  if constexpr (depth == 0) {
    dialfrag::end_program();
  } else {
    steps<depth - 1>();
    asm volatile("");  // not a tail call: each level keeps its frame
  }
}

long long timed_throw() {
  auto t0 = std::chrono::steady_clock::now();
  try {
    steps<4>();
  } catch (const dialfrag::Ending&) {
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--run") {
    dialfrag::PosixHost real(dialfrag::sequence::terminal_reset, dialfrag::sequence::console_terminal_reset);
    return dialfrag::run_program(real, dialfrag::CommandLine(argv + 2, argv + argc));
  }
  (void)std::chrono::steady_clock::now();  // the clock's own first call
  long long first = timed_throw();
  long long second = timed_throw();
  std::printf("first_ns %lld second_ns %lld\n", first, second);
  return 0;
}
