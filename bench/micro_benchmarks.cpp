// Micro-benchmarks of the program's inner loops, so that a regression shows:
// the MODEM.INI reader on a 32 KB field, character output into the screen
// model, the renderer of a changed screen, and the key decoder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "platform/host.h"
#include "settings/settings_file.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"

namespace {

using namespace dialfrag;

// The fake host with a terminal that takes every byte and only counts it, so
// that nothing grows while a benchmark runs; no input, and the real files of
// the current directory.
class CountingHost : public dialfrag::test::FakeHost {
 public:
  CountingHost() { use_real_directory(); }
  std::size_t written = 0;
  void write_terminal(std::string_view bytes) override { written += bytes.size(); }
  void write_stdout(std::string_view bytes) override { written += bytes.size(); }
};

CountingHost counting_host;

// A console on the counting host, cleared and drawn once.
struct CountedConsole {
  RunScope scope{counting_host};
  Console console;
  CountedConsole() {
    start_console(console);
    set_colours(console, 7, 0);
    clear_screen(console);
    present_screen(console);
  }
};

// A working directory with a MODEM.INI whose first field is 32 KB long.
struct SettingsDir : dialfrag::test::WorkingDir {
  SettingsDir() {
    write("MODEM.INI", std::string(32000, '7') + "\r\nNO\r\nATZ\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n");
  }
};

void BM_read_field_32k(benchmark::State& state) {
  CountedConsole model;
  SettingsDir dir;
  SettingsFile file;
  std::size_t bytes = 0;
  for (auto _ : state) {
    open_settings_file(file);
    Text field = read_field(file);
    close_settings_file(file);
    bytes += field.size();
    benchmark::DoNotOptimize(field);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_read_field_32k);

void BM_print_line(benchmark::State& state) {
  CountedConsole model;
  Console& console = model.console;
  const std::string line = "DIALING 555-1234 AND SOME MORE TEXT TO FILL THE LINE OUT TO SEVENTY-NINE BYTES";
  for (auto _ : state) {
    print_line(console, line);
    console.screen.scrolls = 0;  // no display draws here: the count would only grow
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_print_line);

void BM_output_byte(benchmark::State& state) {
  CountedConsole model;
  Console& console = model.console;
  uint8_t byte = 'A';
  for (auto _ : state) {
    output_byte(console, byte);
    byte = byte == 'Z' ? 'A' : byte + 1;
    console.screen.scrolls = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_output_byte);

// The renderer: the whole screen changes between two presents.
void BM_present_full_screen(benchmark::State& state) {
  CountedConsole model;
  Console& console = model.console;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    uint8_t ch = round++ % 2 ? 'x' : 'o';
    for (auto& row : console.screen.cells)
      for (Cell& cell : row) cell.ch = ch;
    state.ResumeTiming();
    present_screen(console);
  }
  state.counters["bytes_out"] = benchmark::Counter(static_cast<double>(counting_host.written),
                                                   benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_present_full_screen);

// The renderer: one typed character echoed at the number prompt.
void BM_present_echo(benchmark::State& state) {
  CountedConsole model;
  Console& console = model.console;
  move_cursor(console, 10, 1);
  print_text(console, "ATDT");
  present_screen(console);
  uint8_t byte = '0';
  for (auto _ : state) {
    if (console.col > 70) {
      move_cursor(console, 10, 5);
      print_text(console, spaces(70));
      move_cursor(console, 10, 5);
    }
    echo_byte(console, byte);
    byte = byte == '9' ? '0' : byte + 1;
    present_screen(console);
  }
}
BENCHMARK(BM_present_echo);

// Typical input: text, cursor and function keys in the legacy encodings,
// kitty-protocol presses and releases, and UTF-8 characters.
std::string key_input() {
  std::string chunk = "5551234\r";
  chunk += "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOP\x1b[15~\x1b[1;5C\x1b[3~";
  chunk += "\x1b[97u\x1b[97;1:3u\x1b[57441u\x1b[57441;2:3u\x1b[13u";
  chunk += "\xc3\xa9\xc3\xbc\xe2\x82\xac";  // é ü €
  std::string input;
  while (input.size() < 4096) input += chunk;
  return input;
}

void BM_decode_keys(benchmark::State& state) {
  const std::string input = key_input();
  std::vector<TermEvent> events;
  events.reserve(input.size());
  for (auto _ : state) {
    KeyDecoder decoder;
    events.clear();
    decode_keys(decoder, input, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_decode_keys);

// One key at a time, as keys arrive from a person typing.
void BM_decode_one_key(benchmark::State& state) {
  std::vector<TermEvent> events;
  events.reserve(16);
  KeyDecoder decoder;
  for (auto _ : state) {
    events.clear();
    decode_keys(decoder, "7", events);
    benchmark::DoNotOptimize(events.data());
  }
}
BENCHMARK(BM_decode_one_key);

}  // namespace

BENCHMARK_MAIN();
