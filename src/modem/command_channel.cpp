#include "modem/command_channel.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "modem/interpreter.h"
#include "platform/host.h"
#include "runtime/ending.h"

namespace dialfrag {
namespace {

constexpr std::string_view comspec_entry = "COMSPEC=";

// The value of the first environment entry that begins with "COMSPEC="
// (byte for byte); null when there is none.
const char* find_interpreter(char* const* environment) {
  for (char* const* entry = environment; entry && *entry; ++entry)
    if (std::strncmp(*entry, comspec_entry.data(), comspec_entry.size()) == 0) return *entry + comspec_entry.size();
  return nullptr;
}

void run_child_interpreter(Console& console, const char* program, const Text& line, char* const* environment) {
  std::vector<std::string> argv{program};
  if (!line.empty()) {
    argv.emplace_back("/C");
    argv.emplace_back(line.view());
  }
  // The terminal goes back to the mode it had at start, so that its keys and
  // its Ctrl-C belong to the interpreter while it runs.
  lend_terminal(console);
  SpawnStatus status = host().run_child(argv, environment);
  take_terminal_back(console);
  if (status == SpawnStatus::no_memory) report_runtime_error(ErrorKind::out_of_memory);
  if (status == SpawnStatus::cannot_start) report_runtime_error(ErrorKind::illegal_function_call);
}

}  // namespace

void send_modem_command(Console& console, ModemLines& lines, const Text& command, const Text& comport) {
  Text line = join(join(join(Text("ECHO "), command), ">COM"), comport);
  run_shell_command(console, lines, line);
}

void run_shell_command(Console& console, ModemLines& lines, const Text& line) {
  if (line.size() > max_shell_line) report_runtime_error(ErrorKind::illegal_function_call);
  char* const* environment = host().environment();
  if (const char* program = find_interpreter(environment)) {
    run_child_interpreter(console, program, line, environment);
    return;
  }
  // No COMSPEC: the built-in interpreter carries the line out in this process.
  release_console(console);
  run_builtin_command(console, lines, line.view(), environment);
  reclaim_console(console, console.screen.sys_row, console.screen.sys_col);
}

}  // namespace dialfrag
