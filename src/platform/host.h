// The seam between the program and the machine it runs on. The program's own
// steps reach the terminal, standard input and output, the clock, child
// processes, the printer, the settings file and the serial ports only
// through host(); tests install a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminfo.h"

namespace dialfrag {

// Monotonic time in nanoseconds.
using Nanos = int64_t;
inline constexpr Nanos no_deadline = -1;

// Where input comes from: the controlling terminal, standard input when that
// is not the console, or the modem line the program reads.
enum class InputSource : uint8_t { terminal, standard_input, modem_line };

// What a wait watches. Every wait also sees the wake-ups: a resize, a
// continue after a stop, and a signal that asks the program to end or stop.
struct Watch {
  bool terminal = false;
  bool standard_input = false;
  bool modem_line = false;
};

// What ended a wait: input to read (or the end of it) on a source, the
// deadline, a resized terminal, a continue after the program was stopped
// from outside, or a signal to carry out (SIGTERM, SIGHUP, SIGINT and
// SIGQUIT end the program, SIGTSTP stops it).
enum class Woken : uint8_t { input, timeout, resized, continued, signalled };
struct Wake {
  Woken what = Woken::timeout;
  InputSource source = InputSource::terminal;
  int signal = 0;
};

// What a read gave: bytes (count > 0), nothing after all, or the end of the
// input.
enum class ReadStatus : uint8_t { bytes, nothing, end };
struct ReadResult {
  ReadStatus status;
  std::size_t count;
};

enum class SpawnStatus : uint8_t { ran, no_memory, cannot_start };

// What became of standard output: all of it written (or its reader went
// away, which is no failure of the run), or lost to a full disk or another
// write error (a standard output closed at start among them).
enum class OutputLoss : uint8_t { none, disk_full, write_error };

// What a file operation gave: success, or why it failed, in the terms the
// program's errors tell apart (settings/settings_file.cpp names the error).
enum class FileOutcome : uint8_t {
  ok,
  not_found,       // no such file; also too many files open
  path_not_found,  // the current directory is gone
  access_refused,  // no permission, a directory, no plain file, a failed read
  locked,          // held by another program
  no_memory,
  directory_unreadable,  // the current directory cannot be listed
};

// A write to a serial port, as the built-in interpreter asks for it.
struct DeviceRequest {
  std::string path;
  // A missing path may be made a plain file (a transcript). Even so nothing
  // is created where the path, once its directory and links are resolved,
  // lies under /dev, nor through a link that points at nothing.
  bool create = false;
  // The port was a device at its first command: gone or anything else now,
  // it went away, and it is never created.
  bool device_expected = false;
  // A wake-up (a signal, a resize), or a key when `watch_terminal`, ends a
  // wait for flow control early: the write is then interrupted.
  bool wake = false;
  bool watch_terminal = false;
};

// What a write to a serial device gave. A device that could not be opened
// (or was refused) says why, as far as a user can act on it; `reason` is
// the system's own text for a failure of the system.
struct DeviceWrite {
  // interrupted: held back by flow control when a wake-up or a key came;
  // the write stays open, for resume_serial_write or abandon_serial_write.
  enum Status : uint8_t { written, not_opened, timed_out, failed, interrupted };
  enum Refusal : uint8_t {
    other,
    permission,
    missing,
    no_device,         // EIO, ENXIO, ENODEV: no port behind the node
    busy,              // exclusive mode (TIOCEXCL)
    held,              // a live lock file or flock of another process (holder)
    went_away,         // a device at the first command, gone or no device now
    pipe,              // a FIFO that nobody reads
    own_terminal,      // the program's own terminal
    session_terminal,  // the controlling terminal of another session (holder: its leader)
  };
  Status status = written;
  Refusal refusal = other;
  bool modem_line = false;    // a terminal device, whether or not the bytes went out
  bool device = false;        // a character device (a modem line among them)
  bool disk_full = false;     // failed: no room left on the file's disk
  bool names_device = false;  // missing: the path resolves under /dev
  bool dangling = false;      // missing: a link that points at nothing
  std::string reason;
  std::string group;        // permission refused on a device that a group may write: the group
  int holder = 0;           // held, session_terminal: the process id, 0 when not known
  std::string holder_name;  // its name, where known
};

class Host {
 public:
  virtual ~Host() = default;

  // The controlling terminal, if the process has one. Without it the screen
  // is headless: the console keeps its model and nothing is drawn.
  virtual bool has_terminal() = 0;
  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  // Rows and columns of the terminal (80 x 25 when unknown).
  virtual void terminal_size(int& rows, int& cols) = 0;
  // Whether erasing fills cells with the current background colour; where
  // not, blanks are written as spaces.
  virtual bool terminal_erases_in_colour() { return true; }
  // Whether the terminal can put its cursor anywhere. One that cannot
  // (TERM=dumb) is drawn nothing and asked nothing, and standard output on
  // it is not the console: it gets the bytes a file would; its keyboard is
  // read as on any terminal.
  virtual bool terminal_moves_cursor() { return true; }
  // The rest of what the terminal's entry says: which sequences the display
  // may send, and their fallbacks.
  virtual TerminalTraits terminal_traits() { return {}; }

  // Raw mode for the run; restore_terminal puts back the mode found at start.
  virtual void enter_raw_mode() = 0;
  virtual void restore_terminal() = 0;

  virtual void write_terminal(std::string_view bytes) = 0;
  // Standard output may be held back until flush_stdout, which the console
  // calls before every wait and at every ending.
  virtual void write_stdout(std::string_view bytes) = 0;
  virtual void flush_stdout() {}
  virtual OutputLoss stdout_loss() { return OutputLoss::none; }
  // A warning for the user, on standard error.
  virtual void write_stderr(std::string_view bytes) { (void)bytes; }
  // Returns false when the printer cannot be written.
  virtual bool write_printer(std::string_view bytes) = 0;
  // DIALFRAG_PRN is set but empty: no printer is written, not even the default.
  virtual bool printer_path_empty() { return false; }

  // Waits in the kernel until a watched source has input, a wake-up comes or
  // the deadline passes (no_deadline waits for ever; a deadline in the past
  // only looks). A wake-up that came before the call ends it at once.
  virtual Wake wait_input(const Watch& watch, Nanos deadline) = 0;
  // Reads what the source has; called once a wait has said it has something.
  virtual ReadResult read_input(InputSource source, char* buffer, std::size_t size) = 0;
  // False when the source surely has nothing: the last read took all it had
  // and the program has done nothing since that takes time. A look for input
  // is then not made.
  virtual bool may_have_input(InputSource source) {
    (void)source;
    return true;
  }

  virtual Nanos now() = 0;
  // Monotonic time the program has spent stopped by job control so far.
  virtual Nanos stopped_time() { return 0; }
  // Job control, carried out by the program once a wait has given it
  // SIGTSTP with the terminal put back: the program stops, and this returns
  // once it has been continued.
  virtual void stop_program() = 0;
  // Ends the program by the signal, as if it had not been caught, once the
  // program has put the terminal back. A fake host records it and returns.
  virtual void end_by_signal(int signal) = 0;

  // Runs a program with the given arguments and environment and waits for
  // it; its exit status is not examined.
  virtual SpawnStatus run_child(const std::vector<std::string>& argv, char* const* envp) = 0;
  virtual char* const* environment() = 0;

  // Files of the current directory, read only, without locks (MODEM.INI).
  // Opens the entry whose name equals `name` with ASCII letters compared
  // without regard to case: the exact spelling if there is one, else the
  // first match in byte order. Only a plain file (or a link to one) is opened.
  virtual FileOutcome open_current_directory_file(std::string_view name, int& handle) = 0;
  // Reads up to `size` bytes; `count` is 0 at the physical end of the file.
  virtual FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) = 0;
  virtual FileOutcome close_file(int handle) = 0;

  // Serial ports, for the built-in interpreter. Opens the device or file at
  // the request's path for appending, without waiting for a carrier and
  // without making it the controlling terminal (a missing path is made a
  // plain file when the request allows it and it is safe), writes every
  // byte, waits until a terminal device has sent them, and closes it again.
  // A terminal that is not a modem line (the program's own, or another
  // session's) is refused untouched, as is a port that another program
  // holds (a UUCP lock file, an exclusive flock, exclusive mode). A modem
  // line is put in raw mode first (no echo, no translation either way, no
  // software flow control; its speed, data format and hardware flow control
  // kept) and left so, with HUPCL cleared, so that DTR stays up after the
  // close; while the bytes go out the write holds a lock file and a flock
  // on it. Gives up once the bytes have been held back for
  // serial_write_patience().
  virtual DeviceWrite write_serial_device(const DeviceRequest& request, std::string_view bytes) = 0;
  // After an interrupted write: goes on with it, the time stopped by job
  // control not counted against the patience; a key ends its wait again
  // only when `watch_terminal`.
  virtual DeviceWrite resume_serial_write(bool watch_terminal) {
    (void)watch_terminal;
    return {};
  }
  // After an interrupted write that is not to go on (the program ends):
  // the bytes still held back are dropped and the port closed.
  virtual void abandon_serial_write() {}
  // How long a write to a serial device may be held back (hardware flow
  // control, a full buffer) before it is abandoned.
  virtual Nanos serial_write_patience() { return 3'000'000'000; }
  // The modem line that is read alongside the keyboard (its answers, for
  // the user to see): opened read-only, without waiting for a carrier and
  // without becoming the controlling terminal. False, with nothing held,
  // when the path is no terminal device, or one that a write would refuse
  // (not a modem line, held by another program). One at a time; a wait watches it
  // as InputSource::modem_line, and its reads give what has come so far.
  virtual bool open_modem_line(const std::string& path) = 0;
  virtual void close_modem_line() = 0;

  // Bytes that put the terminal's modes back (keyboard protocol, cursor),
  // written by the host itself if the program is ended or stopped by a
  // signal; after a stop they are set again once the modes are back.
  virtual void set_restore_sequence(std::string_view bytes) { (void)bytes; }
  // How many answers to the program's queries the terminal still owes, and
  // until when they are waited for: a second signal that ends the program
  // from its handler waits for them as long and drops them.
  virtual void set_answers_owed(int answers, Nanos until) {
    (void)answers;
    (void)until;
  }
};

// What every layer reaches without its being passed down: the machine, and
// the count of bytes the text store holds (text/text.cpp keeps it). Each run
// has its own, installed by run_program for the run (tests install theirs
// through their scope). Besides it, only the POSIX host's signal handlers
// keep state of their own.
struct RunContext {
  Host* machine = nullptr;
  std::size_t text_store_used = 0;
};

// Makes a fresh context on the machine the current one for the scope's
// lifetime; the one before it comes back at the end.
class RunScope {
 public:
  explicit RunScope(Host& machine);
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunContext context_;
  RunContext* previous_;
};

namespace detail {
// The one place the run's context is reached from; RunScope sets it.
inline RunContext* current_run_context = nullptr;
[[noreturn]] void no_run_context();
}  // namespace detail

// The current run's context; without one the program aborts with a message.
// Inline: the text store counts every byte a text gains or loses here.
inline RunContext& run_context() {
  if (!detail::current_run_context) [[unlikely]]
    detail::no_run_context();
  return *detail::current_run_context;
}
inline Host& host() { return *run_context().machine; }

}  // namespace dialfrag
