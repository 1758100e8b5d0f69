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
#include "platform/serial_device.h"

namespace dialfrag::test {

struct ScriptedInput {
  std::string bytes;
  Nanos at = 0;  // fake-clock time at which the bytes arrive
  // Instead of bytes, a wake-up at `at`: a job-control stop (SIGTSTP), after
  // which the program is stopped for `stopped_for` once it carries the stop
  // out; another signal; a resize; or a continue after a stop from outside.
  Nanos stopped_for = -1;
  int signal = 0;
  bool resize = false;
  bool continued = false;
  bool wake_up() const { return stopped_for >= 0 || signal != 0 || resize || continued; }
  Nanos done() const { return stopped_for >= 0 ? at + stopped_for : at; }
};

// A serial device in memory: what it was sent, whether it is a terminal
// device (a modem line), and whether flow control holds every write back.
struct FakeDevice {
  std::string bytes;
  bool modem_line = false;
  bool held_back = false;
  // Every write fails so: not opened (with the refusal) or failed, with the
  // system's reason.
  DeviceWrite::Status fails = DeviceWrite::written;
  DeviceWrite::Refusal refusal = DeviceWrite::other;
  std::string reason;
  bool disk_full = false;
};

// A device that is a modem line, whose writes flow control may hold back.
inline FakeDevice modem_line_device(bool held_back = false) {
  FakeDevice device;
  device.modem_line = true;
  device.held_back = held_back;
  return device;
}

class FakeHost : public Host {
 public:
  bool terminal = true;
  bool stdin_console = true;
  bool stdout_console = true;
  int rows = 25;
  int cols = 80;
  bool erases_in_colour = true;  // terminfo's bce
  bool moves_cursor = true;      // terminfo's cup; false for TERM=dumb
  TerminalTraits traits;         // the rest of the entry (the two above win)
  bool raw = false;
  int raw_entries = 0;

  std::string terminal_out;
  std::string stdout_out;
  std::string stderr_out;
  std::string printer_out;
  bool printer_fails = false;
  bool printer_empty = false;  // DIALFRAG_PRN set but empty: the printer fails so

  std::deque<ScriptedInput> terminal_in;
  // Once terminal_in is used up, the terminal's input ends (a hang-up)
  // instead of the wait being refused.
  bool terminal_ends = false;
  std::string restore_sequence;  // the program's bytes that a second signal would write
  Nanos stopped = 0;
  int stops = 0;                       // times the program stopped itself
  int ended_by_signal = 0;             // the signal the program ended by, once it has
  std::deque<ScriptedInput> stdin_in;  // standard input ends when this is empty
  int stdin_reads = 0;                 // reads of standard input, the last one at its end included

  Nanos clock = 0;
  std::vector<std::vector<std::string>> children;
  SpawnStatus spawn_result = SpawnStatus::ran;
  std::function<void(const std::vector<std::string>&)> on_child;
  std::vector<std::string> env_storage;

  // The current directory's files by name, in memory; the real current
  // directory only after use_real_directory().
  std::map<std::string, std::string> files;
  bool real_directory = false;
  struct OpenFile {
    std::string bytes;  // as the file was when it was opened
    std::size_t position;
  };
  std::map<int, OpenFile> open_files;  // in-memory files open now, by handle

  void add_file(std::string name, std::string bytes);
  // The program reads the real current directory, with the file system's own refusals.
  void use_real_directory() { real_directory = true; }

  // Serial devices by path, in memory: a path that is not there is missing
  // (or made a plain file when the program asks for it). Real devices and
  // files only after use_real_serial_devices().
  std::map<std::string, FakeDevice> devices;
  bool real_serial_devices = false;
  // The modem line the program reads (an in-memory device that is a modem
  // line), and what it sends, at fake-clock times.
  std::string modem_line_open;
  int modem_line_opens = 0;
  std::deque<ScriptedInput> line_in;
  // The modem sends the bytes `after` nanoseconds after its last scripted
  // words (or the current time when none are queued).
  void modem_says(std::string bytes, Nanos after = 0);
  // A modem that never stops sending: `pattern` over and over from `from`
  // until `until` (fake-clock times), behind what it says otherwise.
  void modem_floods(std::string pattern, Nanos from, Nanos until);
  std::string flood_pattern;
  std::size_t flood_at = 0;  // where in the pattern the next byte is
  Nanos flood_from = 0;
  Nanos flood_until = 0;
  // Each read of the line costs this much fake time (a system call's worth);
  // the reads made, their bytes, and how many of them one wait was followed
  // by at most.
  Nanos line_read_cost = 0;
  int line_reads = 0;
  std::size_t line_bytes_read = 0;
  int line_reads_after_a_wait = 0;
  int most_line_reads_after_a_wait = 0;
  Nanos serial_patience = 3'000'000'000;
  void use_real_serial_devices() { real_serial_devices = true; }
  // With real devices: where lock files are looked for and made (none by
  // default), and the descriptors that are the program's own terminal.
  std::vector<std::string> lock_directories;
  std::vector<int> own_terminal_fds;
  // The requests made, in order, and the writes interrupted so far.
  std::vector<DeviceRequest> serial_requests;
  int serial_interruptions = 0;

  // Adds terminal input arriving `after` nanoseconds after the last scripted chunk
  // (or at the current time when none is queued).
  void type(std::string bytes, Nanos after = 0);
  // SIGTSTP comes `after` nanoseconds after the last scripted chunk; once
  // the program has put the terminal back and stopped, it is continued
  // `stopped_for` later.
  void stop(Nanos after, Nanos stopped_for);
  // A signal, a resize, or a continue after a stop from outside, `after`
  // nanoseconds after the last scripted chunk.
  void signal(Nanos after, int sig);
  void resize(Nanos after, int new_rows, int new_cols);
  void continue_after_outside_stop(Nanos after);
  void feed_stdin(std::string bytes);
  void set_environment(std::vector<std::string> entries);
  // COMSPEC names an interpreter that is only recorded, "/bin/rec": each
  // command line is a child run {"/bin/rec", "/C", line}.
  void use_recorder();
  // No COMSPEC: the built-in interpreter, with COM1 to COM4 as the real
  // files com1 to com4 of the directory.
  void use_builtin(const std::string& dir);
  // The command lines handed to the recorder, in order; a child run of any
  // other form shows as "not the recorder:" and its words.
  std::vector<std::string> recorded_lines() const;

  bool has_terminal() override { return terminal; }
  bool stdin_is_console() override { return stdin_console && terminal; }
  bool stdout_is_console() override { return stdout_console && terminal && moves_cursor; }
  void terminal_size(int& r, int& c) override {
    r = rows;
    c = cols;
  }
  bool terminal_erases_in_colour() override { return erases_in_colour; }
  bool terminal_moves_cursor() override { return moves_cursor; }
  TerminalTraits terminal_traits() override {
    TerminalTraits t = traits;
    t.colour_erase = erases_in_colour;
    t.moves_cursor = moves_cursor;
    return t;
  }
  void enter_raw_mode() override {
    raw = true;
    ++raw_entries;
  }
  void restore_terminal() override { raw = false; }
  void write_terminal(std::string_view bytes) override { terminal_out.append(bytes); }
  void write_stdout(std::string_view bytes) override { stdout_out.append(bytes); }
  void write_stderr(std::string_view bytes) override { stderr_out.append(bytes); }
  bool write_printer(std::string_view bytes) override;
  bool printer_path_empty() override { return printer_empty; }
  Wake wait_input(const Watch& watch, Nanos deadline) override;
  ReadResult read_input(InputSource source, char* buffer, std::size_t size) override;
  bool may_have_input(InputSource source) override;
  Nanos now() override { return clock; }
  Nanos stopped_time() override { return stopped; }
  void stop_program() override;
  void end_by_signal(int sig) override { ended_by_signal = sig; }
  SpawnStatus run_child(const std::vector<std::string>& argv, char* const* envp) override;
  char* const* environment() override;
  void set_restore_sequence(std::string_view bytes) override { restore_sequence = bytes; }
  FileOutcome open_current_directory_file(std::string_view name, int& handle) override;
  FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) override;
  FileOutcome close_file(int handle) override;
  DeviceWrite write_serial_device(const DeviceRequest& request, std::string_view bytes) override;
  DeviceWrite resume_serial_write(bool watch_terminal) override;
  void abandon_serial_write() override;
  Nanos serial_write_patience() override { return serial_patience; }
  bool open_modem_line(const std::string& path) override;
  void close_modem_line() override { modem_line_open.clear(); }

 private:
  std::vector<char*> env_pointers_;
  int next_handle_ = 1;
  Nanos stop_lasts_ = 0;  // how long the stop the program was given lasts
  SerialSetup serial_setup(bool watch_terminal) const;
  SerialWriteState real_write_;
  // An in-memory write held back: when its patience ends, on the fake clock
  // (moved on by the time stopped), and whether a key may interrupt it.
  bool held_open_ = false;
  Nanos held_until_ = 0;
  Nanos held_stopped_ = 0;
  DeviceWrite hold(Nanos until, bool wake, bool watch_terminal, bool modem_line);
};

// Thrown when the program waits for terminal input that the test never scripted.
struct InputExhausted {};

// The model row (1-based) as bytes, trailing spaces kept.
std::string screen_row(const Console& console, int row);
// The model row with trailing spaces removed.
std::string screen_text(const Console& console, int row);
// What the terminal shows on row 25 in place of the model's, trailing spaces
// removed; "" while nothing is shown there.
std::string status_text(const Console& console);

}  // namespace dialfrag::test
