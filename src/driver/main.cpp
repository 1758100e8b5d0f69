#include "driver/program.h"
#include "platform/posix_host.h"
#include "terminal/sequences.h"

int main(int argc, char** argv) {
  dialfrag::PosixHost real(dialfrag::sequence::terminal_reset, dialfrag::sequence::console_terminal_reset);
  real.install_signal_handlers();
  return dialfrag::run_program(real, dialfrag::CommandLine(argv + (argc > 0 ? 1 : 0), argv + argc));
}
