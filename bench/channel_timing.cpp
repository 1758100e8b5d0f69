// Times modem commands through the built-in command interpreter, in process
// and with the real host, to the serial port that DIALFRAG_COM1 names (a
// plain file for the benchmark).
//
//   bench_channel COUNT
//
// Prints "commands COUNT median_ns M p99_ns P".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "driver/program.h"
#include "modem/command_channel.h"
#include "platform/posix_host.h"
#include "support/program_frame.h"
#include "terminal/sequences.h"

int main(int argc, char** argv) {
  using namespace dialfrag;
  int count = argc > 1 ? std::atoi(argv[1]) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: bench_channel COUNT\n");
    return 2;
  }
  PosixHost real(sequence::terminal_reset, sequence::console_terminal_reset);
  RunScope scope(real);
  Console console;
  SettingsFile file;
  ModemLines lines;
  std::vector<Nanos> times;
  times.reserve(static_cast<size_t>(count));
  int code = test::exit_of(console, file, [&] {
    start_console(console);
    Text command("ATZ"), port("1");
    for (int i = 0; i < count; ++i) {
      Nanos t0 = real.now();
      send_modem_command(console, lines, command, port);
      times.push_back(real.now() - t0);
    }
  });
  if (code != test::step_returned) {
    std::fprintf(stderr, "bench_channel: the program ended with code %d\n", code);
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("commands %d median_ns %lld p99_ns %lld\n", count, static_cast<long long>(times[times.size() / 2]),
              static_cast<long long>(times[times.size() * 99 / 100]));
  return 0;
}
