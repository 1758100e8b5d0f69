#include "platform/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial_device.h"
#include "platform/signals.h"
#include "platform/terminfo.h"
#include "platform/write_all.h"

extern char** environ;

namespace dialfrag {
namespace {

// A terminal handle is the console only when it is our controlling terminal;
// another tty (a serial port, someone else's pty) does not count.
bool is_controlling_terminal(int fd) {
  if (!::isatty(fd)) return false;
  // What tcgetsid does, with the answer's memory set beforehand: memory
  // checkers that do not know this request would take it for unset.
  pid_t session = -1;
  if (::ioctl(fd, TIOCGSID, &session) != 0) return false;
  return session == ::getsid(0);
}

// The wake-ups written since the last look; what they were about is in the
// signal record.
void drain_wake_pipe() {
  char drain[64];
  if (signal_state.wake_pipe[0] >= 0)
    while (::read(signal_state.wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

// What the signal handlers recorded and the program has still to be told, the
// most pressing first.
bool take_wake_up(Wake& wake) {
  SignalState& s = signal_state;
  if (s.end_requested) {
    wake = {Woken::signalled, InputSource::terminal, s.end_requested};
    s.ending = s.end_requested;
    s.end_requested = 0;
    return true;
  }
  // Read before the stop: a continue that comes after the stop was asked
  // for cancels it, even once it is under way.
  sig_atomic_t continues = s.continues;
  if (s.stop_requested) {
    s.stop_requested = 0;
    s.stop_continues = continues;
    wake = {Woken::signalled, InputSource::terminal, SIGTSTP};
    return true;
  }
  if (s.continued) {
    s.continued = 0;
    wake = {Woken::continued};
    return true;
  }
  if (s.resized) {
    s.resized = 0;
    wake = {Woken::resized};
    return true;
  }
  return false;
}

// Standard input read without ever blocking, on a description of the
// program's own: setting O_NONBLOCK on descriptor 0 would change it for
// every other process that shares it (the shell, the rest of a script). A
// file never blocks, and is kept where it stands; what cannot be opened
// again (a socket) stays descriptor 0, read only after a wait saw input.
int nonblocking_standard_input() {
  struct stat found;
  if (::fstat(0, &found) != 0 || S_ISREG(found.st_mode) || S_ISBLK(found.st_mode)) return 0;
  int fd = ::open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 ? fd : 0;
}

}  // namespace

PosixHost::PosixHost(std::string_view reset, std::string_view console_reset) {
  signal_state.terminal_reset = reset.substr(0, sizeof signal_state.restore_bytes / 2);
  // A closed standard handle would be taken by the next file opened (the
  // terminal, MODEM.INI, a port, the printer) and written as standard output:
  // it gets /dev/null instead, where input ends. A closed standard output
  // shows nothing of the run, which is no success: it is held read-only, so
  // that every write to it fails (a child's too), and counts as failed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
    if (fd == 1) {
      stdout_broken_ = true;
      stdout_loss_ = OutputLoss::write_error;
    }
  }
  stdout_pending_.reserve(4096);
  // Never a blocking read: another program may take what a wait saw come.
  tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty_ >= 0) {
    TerminalTraits traits = traits_ = terminfo_traits(tty_);
    colour_erase_ = traits.colour_erase;
    moves_cursor_ = traits.moves_cursor;
    // The console's own cursor shape at a signal or a stop, not DECSCUSR.
    if (traits.console_cursor)
      signal_state.terminal_reset = console_reset.substr(0, sizeof signal_state.restore_bytes / 2);
    // Output to a terminal that cannot be drawn on is kept as for a file,
    // and the terminal gets no sequence at all, not even at a signal. (The
    // reset is emptied in place: memcpy is never handed a null pointer.)
    if (!moves_cursor_) signal_state.terminal_reset.remove_suffix(signal_state.terminal_reset.size());
    stdin_console_ = is_controlling_terminal(0);
    stdout_console_ = moves_cursor_ && is_controlling_terminal(1);
    signal_state.tty = tty_;
    if (::tcgetattr(tty_, &signal_state.saved_mode) == 0) signal_state.mode_saved = 1;
  }
  if (!stdin_console_) stdin_fd_ = nonblocking_standard_input();
  signal_state.size_changed = 1;
  set_restore_sequence("");
}

PosixHost::~PosixHost() {
  flush_stdout();
  dialfrag::abandon_serial_write(serial_write_);
  restore_terminal();
  if (printer_ >= 0) ::close(printer_);
  close_modem_line();
  if (tty_ >= 0) ::close(tty_);
  if (stdin_fd_ > 2) ::close(stdin_fd_);
  signal_state.tty = -1;
}

void PosixHost::install_signal_handlers() { dialfrag::install_signal_handlers(); }

void PosixHost::terminal_size(int& rows, int& cols) {
  // The size changes only with a SIGWINCH: asked again only after one.
  if (signal_state.size_changed) {
    signal_state.size_changed = 0;
    rows_ = 25;
    cols_ = 80;
    struct winsize ws;
    if (tty_ >= 0 && ::ioctl(tty_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = ws.ws_row;
      cols_ = ws.ws_col;
    }
  }
  rows = rows_;
  cols = cols_;
}

void PosixHost::enter_raw_mode() {
  SignalState& s = signal_state;
  if (tty_ < 0 || !s.mode_saved) return;
  struct termios raw = s.saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // The keyboard is the program's only when standard input is the console;
  // otherwise Ctrl-C, Ctrl-\ and Ctrl-Z keep raising their signals.
  if (stdin_console_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  SignalsHeld held;
  s.raw_mode = raw;
  if (::tcsetattr(tty_, TCSANOW, &raw) == 0) s.mode_raw = 1;
}

void PosixHost::restore_terminal() {
  SignalState& s = signal_state;
  if (tty_ < 0 || !s.mode_saved || !s.mode_raw) return;
  SignalsHeld held;
  ::tcsetattr(tty_, TCSANOW, &s.saved_mode);
  s.mode_raw = 0;
}

void PosixHost::write_terminal(std::string_view bytes) {
  time_passes();
  // A terminal that takes nothing gives way to an end request.
  if (tty_ >= 0) write_all(tty_, bytes, end_request_pending);
}

void PosixHost::write_stdout(std::string_view bytes) {
  if (stdout_broken_) return;
  stdout_pending_.append(bytes);
  if (stdout_pending_.size() >= 4096) flush_stdout();
}

void PosixHost::write_stderr(std::string_view bytes) {
  (void)write_all(STDERR_FILENO, bytes);  // a warning that cannot be written is lost, no failure
}

void PosixHost::flush_stdout() {
  if (stdout_broken_ || stdout_pending_.empty()) return;
  time_passes();
  int error = write_all(1, stdout_pending_);
  stdout_pending_.clear();
  if (error == 0) return;
  // The rest is dropped; a reader that went away is no failure of the run.
  stdout_broken_ = true;
  if (error != EPIPE) stdout_loss_ = error == ENOSPC ? OutputLoss::disk_full : OutputLoss::write_error;
}

bool PosixHost::printer_path_empty() {
  const char* path = std::getenv("DIALFRAG_PRN");
  return path && !*path;
}

bool PosixHost::write_printer(std::string_view bytes) {
  time_passes();
  if (printer_ < 0) {
    const char* path = std::getenv("DIALFRAG_PRN");
    // The default printer only when the variable is not set at all.
    if (path && !*path) return false;
    if (path) printer_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    else printer_ = ::open("/dev/lp0", O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (printer_ < 0) return false;
  }
  return write_all(printer_, bytes) == 0;
}

Wake PosixHost::wait_input(const Watch& watch, Nanos deadline) {
  // The descriptors watched, each with its source, and the wake pipe last.
  struct pollfd fds[4];
  InputSource sources[3];
  nfds_t watched = 0;
  auto add = [&](bool wanted, int fd, InputSource source) {
    if (!wanted || fd < 0) return;
    sources[watched] = source;
    fds[watched++] = {fd, POLLIN, 0};
  };
  add(watch.terminal, tty_, InputSource::terminal);
  add(watch.standard_input, stdin_fd_, InputSource::standard_input);
  add(watch.modem_line, modem_line_, InputSource::modem_line);
  nfds_t count = watched;
  if (signal_state.wake_pipe[0] >= 0) fds[count++] = {signal_state.wake_pipe[0], POLLIN, 0};
  for (;;) {
    // What the handlers recorded is looked at first; their pipe only wakes a
    // wait that has begun, and is emptied when it did.
    Wake wake;
    if (take_wake_up(wake)) {
      time_passes();
      return wake;
    }
    struct timespec wait;
    struct timespec* timeout = nullptr;
    if (deadline != no_deadline) {
      wait = timespec_of(std::max<Nanos>(deadline - now(), 0));
      timeout = &wait;
    }
    int ready = ::ppoll(fds, count, timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    // A wait that cannot be made ends in a read that says why.
    if (ready < 0) return watched > 0 ? Wake{Woken::input, sources[0]} : Wake{Woken::timeout};
    if (ready == 0) {
      // Nothing came: what is watched has nothing until the next thing that takes time.
      for (nfds_t i = 0; i < watched; ++i) drained_[static_cast<int>(sources[i])] = true;
      return {Woken::timeout};
    }
    time_passes();
    // The keyboard first, then a signal, then the deadline; the modem line
    // last, so that a line that never stops sending delays none of them.
    nfds_t line = watched;
    for (nfds_t i = 0; i < watched; ++i) {
      if (sources[i] == InputSource::modem_line) line = i;
      else if (fds[i].revents) return {Woken::input, sources[i]};
    }
    if (count > watched && fds[watched].revents) {
      // What the signal was about is taken at the top.
      drain_wake_pipe();
      continue;
    }
    if (deadline != no_deadline && now() >= deadline) return {Woken::timeout};
    if (line < watched && fds[line].revents) return {Woken::input, InputSource::modem_line};
    drain_wake_pipe();
  }
}

ReadResult PosixHost::read_input(InputSource source, char* buffer, std::size_t size) {
  int fd = source == InputSource::terminal ? tty_ : source == InputSource::modem_line ? modem_line_ : stdin_fd_;
  if (fd < 0) return {ReadStatus::end, 0};
  ssize_t n = ::read(fd, buffer, size);
  // A read that did not fill the buffer took everything there was.
  drained_[static_cast<int>(source)] = n >= 0 && static_cast<std::size_t>(n) < size;
  if (n > 0) return {ReadStatus::bytes, static_cast<std::size_t>(n)};
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {ReadStatus::nothing, 0};
  return {ReadStatus::end, 0};
}

Nanos PosixHost::now() { return monotonic_now(); }

Nanos PosixHost::stopped_time() { return signal_state.stopped_ns.load(); }

void PosixHost::stop_program() {
  flush_stdout();
  time_passes();
  stop_self();
}

void PosixHost::end_by_signal(int signal) {
  flush_stdout();
  dialfrag::abandon_serial_write(serial_write_);
  die_by_signal(signal);
}

SpawnStatus PosixHost::run_child(const std::vector<std::string>& argv, char* const* envp) {
  flush_stdout();  // the child's output comes after ours
  time_passes();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  SignalState& s = signal_state;
  s.in_child = 1;
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), envp);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    s.child_pid = pid;
    if (s.end_requested) ::kill(pid, s.end_requested);  // came while the child was being started
    // Waited for without reaping first, so that the pid a handler may signal
    // stays the child's until it is forgotten.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    s.child_pid = 0;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // An end request that came meanwhile is carried out by the program's next wait.
  s.in_child = 0;
  if (rc != 0) return rc == ENOMEM || rc == EAGAIN ? SpawnStatus::no_memory : SpawnStatus::cannot_start;
  return SpawnStatus::ran;
}

char* const* PosixHost::environment() { return environ; }

FileOutcome PosixHost::open_current_directory_file(std::string_view name, int& handle) {
  return dialfrag::open_current_directory_file(name, handle);
}

FileOutcome PosixHost::read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) {
  return dialfrag::read_file_block(handle, buffer, size, count);
}

FileOutcome PosixHost::close_file(int handle) { return dialfrag::close_file(handle); }

SerialSetup PosixHost::serial_setup() const {
  SerialSetup setup;
  setup.lock_directories = {"/run/lock", "/var/lock"};
  setup.wake_fd = signal_state.wake_pipe[0];
  setup.terminal_fd = tty_;
  return setup;
}

DeviceWrite PosixHost::write_serial_device(const DeviceRequest& request, std::string_view bytes) {
  time_passes();
  SerialSetup setup = serial_setup();
  setup.patience = serial_write_patience();
  return dialfrag::write_serial_device(serial_write_, setup, request, bytes);
}

DeviceWrite PosixHost::resume_serial_write(bool watch_terminal) {
  time_passes();
  return dialfrag::resume_serial_write(serial_write_, watch_terminal ? tty_ : -1);
}

void PosixHost::abandon_serial_write() { dialfrag::abandon_serial_write(serial_write_); }

bool PosixHost::open_modem_line(const std::string& path) {
  close_modem_line();
  // Never wait for a carrier, never become the controlling terminal, never
  // block a read: what the modem says is taken as it comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A terminal that is no modem line, or a line another program holds, is
  // not read: its input belongs to someone else.
  if (!::isatty(fd) || modem_line_refusal(fd, path, serial_setup(), true).status != DeviceWrite::written) {
    ::close(fd);
    return false;
  }
  modem_line_ = fd;
  return true;
}

void PosixHost::close_modem_line() {
  if (modem_line_ >= 0) ::close(modem_line_);
  modem_line_ = -1;
}

void PosixHost::set_restore_sequence(std::string_view bytes) {
  // A signal in the middle of the change would find no sequence at all.
  SignalsHeld held;
  SignalState& s = signal_state;
  std::size_t n = std::min(bytes.size(), sizeof s.restore_bytes - s.terminal_reset.size());
  std::memcpy(s.restore_bytes, bytes.data(), n);
  std::memcpy(s.restore_bytes + n, s.terminal_reset.data(), s.terminal_reset.size());
  s.restore_length = static_cast<sig_atomic_t>(n + s.terminal_reset.size());
}

void PosixHost::set_answers_owed(int answers, Nanos until) {
  SignalState& s = signal_state;
  // The time first: a handler that sees answers owed finds their deadline.
  s.answers_until.store(until);
  s.answers_owed = answers;
}

}  // namespace dialfrag
