#include "driver/program.h"

#include <cstdio>
#include <new>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/host.h"
#include "settings/settings_file.h"
#include "text/command_tail.h"

namespace dialfrag {

int16_t chat_after_dial = 0;
int16_t chat_after_answer = 0;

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

void await_key_before_exit() {
  system_write("\r\nHit any key to return to system");
  // A short pause, so that a key still held from the failing moment does not end the wait.
  host().sleep_until(host().now() + 200'000'000);
  discard_typed_ahead();
  wait_any_character_key();
  system_write("\r\n");
}

// What an ending does before the steps that every ending shares.
void ending_steps(const Ending& ending) {
  switch (ending.kind) {
    case Ending::normal:
      return;
    case Ending::on_break:
      discard_typed_ahead();
      system_write("*Break*");
      break;
    case Ending::runtime_error:
      system_write(report_text(ending));
      break;
  }
  close_settings_file();
  if (console.stdin_console && console.stdout_console) await_key_before_exit();
}

}  // namespace

int carry_out_ending(Ending ending) {
  bool at_once = false;
  for (;;) {
    try {
      if (!at_once) ending_steps(ending);
      close_settings_file();
      finish_console();
      return ending.exit_code();
    } catch (const Ending& failure) {
      ending = failure;
    } catch (const std::bad_alloc&) {
      ending = Ending{Ending::runtime_error, ErrorKind::out_of_memory};
    }
    at_once = true;
  }
}

int run_program(const std::vector<std::string>& args) {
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
  } catch (const Ending& ending) {
    return exit_code_after_output(carry_out_ending(ending));
  }
}

}  // namespace dialfrag
