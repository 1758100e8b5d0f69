#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/posix_host.h"
#include "terminal/sequences.h"

int main(int argc, char** argv) {
  dialfrag::PosixHost real(dialfrag::sequence::terminal_reset);
  dialfrag::set_host(&real);
  real.install_signal_handlers();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return dialfrag::run_program(args);
}
