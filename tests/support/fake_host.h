// An in-memory host for in-process tests: scripted input on a fake clock,
// captured terminal, standard output and printer bytes, recorded child runs,
// and the files of the current directory in memory or on disk.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/host.h"

namespace dialfrag::test {

struct ScriptedInput {
  std::string bytes;
  Nanos at = 0;  // fake-clock time at which the bytes arrive
  // A job-control stop at `at` instead of bytes: the read returns
  // `continued` once the program has been stopped for this long.
  Nanos stopped_for = -1;
  Nanos done() const { return stopped_for >= 0 ? at + stopped_for : at; }
};

class FakeHost : public Host {
 public:
  bool terminal = true;
  bool stdin_console = true;
  bool stdout_console = true;
  int rows = 25;
  int cols = 80;
  bool erases_in_colour = true;  // terminfo's bce
  bool raw = false;
  int raw_entries = 0;

  std::string terminal_out;
  std::string stdout_out;
  std::string printer_out;
  bool printer_fails = false;

  std::deque<ScriptedInput> terminal_in;
  // Once terminal_in is used up, the terminal's input ends (a hang-up)
  // instead of the wait being refused.
  bool terminal_ends = false;
  std::string restore_sequence;  // the program's bytes that a stop or a signal writes
  Nanos stopped = 0;
  std::deque<ScriptedInput> stdin_in;  // standard input ends when this is empty
  int stdin_reads = 0;                 // reads of standard input, the last one at its end included

  Nanos clock = 0;
  std::vector<std::vector<std::string>> children;
  SpawnStatus spawn_result = SpawnStatus::ran;
  std::function<void(const std::vector<std::string>&)> on_child;
  std::vector<std::string> env_storage;

  // The current directory's files by name. Once a test adds one, the
  // directory holds these alone; until then the real current directory's
  // files are opened, with the file system's own refusals.
  std::map<std::string, std::string> files;
  bool in_memory_files = false;
  struct OpenFile {
    std::string bytes;  // as the file was when it was opened
    std::size_t position;
  };
  std::map<int, OpenFile> open_files;  // in-memory files open now, by handle

  void add_file(std::string name, std::string bytes);

  // Adds terminal input arriving `after` nanoseconds after the last scripted chunk
  // (or at the current time when none is queued).
  void type(std::string bytes, Nanos after = 0);
  // The program is stopped `after` nanoseconds after the last scripted chunk
  // (the terminal put back, the restore sequence written) and continued
  // `stopped_for` later.
  void stop(Nanos after, Nanos stopped_for);
  void feed_stdin(std::string bytes);
  void set_environment(std::vector<std::string> entries);
  // COMSPEC names an interpreter that is only recorded, "/bin/rec": each
  // command line is a child run {"/bin/rec", "/C", line}.
  void use_recorder();
  // No COMSPEC: the built-in interpreter, with COM1 to COM4 as the files
  // com1 to com4 of the directory.
  void use_builtin(const std::string& dir);
  // The command lines handed to the recorder, in order; a child run of any
  // other form shows as "not the recorder:" and its words.
  std::vector<std::string> recorded_lines() const;

  bool has_terminal() override { return terminal; }
  bool stdin_is_console() override { return stdin_console && terminal; }
  bool stdout_is_console() override { return stdout_console && terminal; }
  void terminal_size(int& r, int& c) override {
    r = rows;
    c = cols;
  }
  bool terminal_erases_in_colour() override { return erases_in_colour; }
  void enter_raw_mode() override {
    raw = true;
    ++raw_entries;
  }
  void restore_terminal() override { raw = false; }
  void write_terminal(std::string_view bytes) override { terminal_out.append(bytes); }
  void write_stdout(std::string_view bytes) override { stdout_out.append(bytes); }
  bool write_printer(std::string_view bytes) override;
  ReadResult read_input(InputSource source, char* buffer, std::size_t size, Nanos deadline) override;
  Nanos now() override { return clock; }
  Nanos stopped_time() override { return stopped; }
  void sleep_until(Nanos deadline) override;
  SpawnStatus run_child(const std::vector<std::string>& argv, char* const* envp) override;
  char* const* environment() override;
  void set_restore_sequence(std::string_view bytes) override { restore_sequence = bytes; }
  FileOutcome open_current_directory_file(std::string_view name, int& handle) override;
  FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) override;
  FileOutcome close_file(int handle) override;
  // Serial ports are real files and devices (pseudo-terminals in the tests).
  DeviceWrite write_serial_device(const std::string& path, bool create, std::string_view bytes,
                                  Nanos patience) override;

 private:
  std::vector<char*> env_pointers_;
  int next_handle_ = 1;
};

// Thrown when the program waits for terminal input that the test never scripted.
struct InputExhausted {};

// The model row (1-based) as bytes, trailing spaces kept.
std::string screen_row(const Console& console, int row);
// The model row with trailing spaces removed.
std::string screen_text(const Console& console, int row);

}  // namespace dialfrag::test
