#include "driver/program.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/host.h"
#include "settings/settings_file.h"
#include "text/command_tail.h"

// The start of the program's image, so that a report's address can be turned
// into a source line with addr2line.
extern "C" const char __executable_start[];

namespace dialfrag {

int16_t chat_after_dial = 0;
int16_t chat_after_answer = 0;

namespace {

bool ending = false;  // an ending is under way: a failure inside it ends at once

// Steps 2 to 4 of the normal end, shared by every ending.
[[noreturn]] void finish_program(int exit_code) {
  close_settings_file();
  finish_console();
  ending = false;
  throw ProgramExit{exit_code};
}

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

void format_address(char* out, uintptr_t offset) {
  std::snprintf(out, 10, "%04X:%04X", static_cast<unsigned>((offset >> 16) & 0xFFFF),
                static_cast<unsigned>(offset & 0xFFFF));
}

}  // namespace

void end_program() {
  ending = true;
  finish_program(0);
}

[[gnu::noinline]] void report_runtime_error(ErrorKind kind) {
  auto place = reinterpret_cast<uintptr_t>(__builtin_return_address(0)) -
               reinterpret_cast<uintptr_t>(__executable_start);
  if (ending) finish_program(error_number(kind));
  ending = true;
  char address[12];
  format_address(address, place);
  std::string report = "\r\n";
  report.append(error_text(kind)).append(" in ").append("module ").append("DIALFRAG");
  report.append(" at address ").append(address).append("\r\n");
  system_write(report);
  close_settings_file();
  if (console.stdin_console && console.stdout_console) await_key_before_exit();
  finish_program(error_number(kind));
}

void end_on_break() {
  ending = true;
  discard_typed_ahead();
  system_write("*Break*");
  close_settings_file();
  if (console.stdin_console && console.stdout_console) await_key_before_exit();
  finish_program(0);
}

void await_key_before_exit() {
  system_write("\r\nHit any key to return to system");
  // A short pause, so that a key still held from the failing moment does not end the wait.
  host().sleep_until(host().now() + 200'000'000);
  discard_typed_ahead();
  wait_any_character_key();
  system_write("\r\n");
}

int run_program(const std::vector<std::string>& args) {
  ending = false;
  chat_after_dial = 0;
  chat_after_answer = 0;
  set_command_line(args);
  try {
    try {
      start_console();
    } catch (const std::bad_alloc&) {
      host().write_stdout("\r\nOut of memory\r\n");
      return error_number(ErrorKind::out_of_memory);
    }
    try {
      program_steps();
    } catch (const std::bad_alloc&) {
      report_runtime_error(ErrorKind::out_of_memory);
    }
    end_program();
  } catch (const ProgramExit& exit) {
    return exit_code_after_output(exit.code);
  }
}

}  // namespace dialfrag
