// The real host: the controlling terminal, standard input and output, the
// monotonic clock, child processes, the printer, the files of the current
// directory and the serial devices, on POSIX.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/serial_device.h"

namespace dialfrag {

class PosixHost : public Host {
 public:
  // `reset` puts the terminal's own modes back; it is written after the
  // program's restore sequence (terminal/sequences.h has it);
  // `console_reset` does it on a terminal with the Linux console's cursor.
  PosixHost(std::string_view reset, std::string_view console_reset);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // The handlers only record what came and wake the wait in progress
  // (platform/signals.h); the program carries the signals out.
  void install_signal_handlers();

  bool has_terminal() override { return tty_ >= 0; }
  bool stdin_is_console() override { return stdin_console_; }
  bool stdout_is_console() override { return stdout_console_; }
  void terminal_size(int& rows, int& cols) override;
  bool terminal_erases_in_colour() override { return colour_erase_; }
  bool terminal_moves_cursor() override { return moves_cursor_; }
  TerminalTraits terminal_traits() override { return traits_; }
  void enter_raw_mode() override;
  void restore_terminal() override;
  void write_terminal(std::string_view bytes) override;
  void write_stdout(std::string_view bytes) override;
  void flush_stdout() override;
  void write_stderr(std::string_view bytes) override;
  OutputLoss stdout_loss() override { return stdout_loss_; }
  bool write_printer(std::string_view bytes) override;
  bool printer_path_empty() override;
  Wake wait_input(const Watch& watch, Nanos deadline) override;
  ReadResult read_input(InputSource source, char* buffer, std::size_t size) override;
  bool may_have_input(InputSource source) override { return !drained_[static_cast<int>(source)]; }
  Nanos now() override;
  Nanos stopped_time() override;
  void stop_program() override;
  void end_by_signal(int signal) override;
  SpawnStatus run_child(const std::vector<std::string>& argv, char* const* envp) override;
  char* const* environment() override;
  FileOutcome open_current_directory_file(std::string_view name, int& handle) override;
  FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) override;
  FileOutcome close_file(int handle) override;
  DeviceWrite write_serial_device(const DeviceRequest& request, std::string_view bytes) override;
  DeviceWrite resume_serial_write(bool watch_terminal) override;
  void abandon_serial_write() override;
  void set_restore_sequence(std::string_view bytes) override;
  void set_answers_owed(int answers, Nanos until) override;
  bool open_modem_line(const std::string& path) override;
  void close_modem_line() override;

 private:
  TerminalTraits traits_;
  int tty_ = -1;
  int printer_ = -1;
  int modem_line_ = -1;
  int stdin_fd_ = 0;  // standard input, opened again without blocking where it can be
  bool stdin_console_ = false;
  bool stdout_console_ = false;
  bool stdout_broken_ = false;
  OutputLoss stdout_loss_ = OutputLoss::none;
  bool colour_erase_ = true;
  int rows_ = 25;  // the terminal's size, asked again only after a SIGWINCH
  int cols_ = 80;
  bool moves_cursor_ = true;
  SerialWriteState serial_write_;  // open only while an interrupted write waits to go on
  SerialSetup serial_setup() const;
  std::string stdout_pending_;  // written at the next flush, or when it fills a block
  // Per source: the last read or look found nothing more, and nothing that
  // takes time has happened since.
  bool drained_[3] = {false, false, false};
  void time_passes() { drained_[0] = drained_[1] = drained_[2] = false; }
};

}  // namespace dialfrag
