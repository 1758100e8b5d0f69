#include "driver/program.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "console/keyboard.h"
#include "console/lifecycle.h"
#include "console/screen.h"
#include "platform/host.h"
#include "settings/settings_file.h"

namespace dialfrag {
namespace {

// A run whose standard output was lost is no success, whatever its ending.
int exit_code_after_output(int exit_code) {
  if (exit_code != 0) return exit_code;
  switch (host().stdout_loss()) {
    case OutputLoss::none: return 0;
    case OutputLoss::disk_full: return error_number(ErrorKind::disk_full);
    case OutputLoss::write_error: return error_number(ErrorKind::device_io_error);
  }
  return 0;
}

std::string report_text(const Ending& ending) {
  char address[12];
  std::snprintf(address, 10, "%04X:%04X", static_cast<unsigned>((ending.place >> 16) & 0xFFFF),
                static_cast<unsigned>(ending.place & 0xFFFF));
  std::string report = "\r\n";
  report.append(error_text(ending.error)).append(" in ").append("module ").append("DIALFRAG");
  report.append(" at address ").append(address).append("\r\n");
  return report;
}

void await_key_before_exit(Console& console) {
  system_write(console, "\r\nHit any key to return to system");
  // A short pause, so that a key still held from the failing moment does not end the wait.
  wait_until(console, host().now() + 200'000'000);
  discard_typed_ahead(console);
  wait_any_character_key(console);
  system_write(console, "\r\n");
}

// What an ending does before the steps that every ending shares.
void ending_steps(Console& console, SettingsFile& file, const Ending& ending, const EndingNote* note) {
  switch (ending.kind) {
    case Ending::normal:
      // Readable still at the shell's prompt, which comes below it.
      if (note && !note->line.empty()) print_line(console, note->line);
      return;
    case Ending::signalled: return;
    case Ending::on_break:
      discard_typed_ahead(console);
      system_write(console, "*Break*");
      break;
    case Ending::runtime_error: system_write(console, report_text(ending)); break;
  }
  close_settings_file(file);
  if (console.stdin_console && console.stdout_console) await_key_before_exit(console);
}

}  // namespace

int carry_out_ending(Console& console, SettingsFile& file, Ending ending, const EndingNote* note) {
  bool at_once = false;
  for (;;) {
    try {
      if (!at_once) ending_steps(console, file, ending, note);
      close_settings_file(file);
      finish_console(console);
      break;
    } catch (const Ending& thrown) {
      // A signal that asks for the end keeps its ending, whatever failed after it.
      if (ending.kind != Ending::signalled) ending = thrown;
    } catch (const std::bad_alloc&) {
      if (ending.kind != Ending::signalled) ending = Ending{Ending::runtime_error, ErrorKind::out_of_memory};
    }
    at_once = true;
  }
  // Below the shell's cursor, once the terminal is back in its own mode.
  if (note && !note->warning.empty()) host().write_stderr(note->warning);
  // The terminal is back as it was: the program ends by the signal, as if it
  // had never caught it.
  if (ending.kind == Ending::signalled) host().end_by_signal(ending.signal);
  if (ending.kind == Ending::normal && note) return note->exit_code;
  return ending.exit_code();
}

int run_program(Host& machine, CommandLine command_line) {
  Program program;
  program.command_line = std::move(command_line);
  return run_program(machine, program);
}

int run_program(Host& machine, Program& program) {
  RunScope scope(machine);
  Ending ending;
  try {
    try {
      start_console(program.console);
    } catch (const std::bad_alloc&) {
      host().write_stdout("\r\nOut of memory\r\n");
      return error_number(ErrorKind::out_of_memory);
    }
    try {
      read_wait_setting(program.modem_lines.call, host().environment());
      program_steps(program);
    } catch (const std::bad_alloc&) {
      report_runtime_error(ErrorKind::out_of_memory);
    }
    end_program();
  } catch (const Ending& thrown) {
    ending = thrown;
  }
  // Outside the handler, so that no exception is held while the steps wait
  // (a signal may end the program there).
  EndingNote note = ending_note(program.console, program.modem_lines);
  return exit_code_after_output(carry_out_ending(program.console, program.file, ending, &note));
}

}  // namespace dialfrag
