#include "platform/posix_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial_device.h"
#include "platform/terminfo.h"

extern char** environ;

namespace dialfrag {
namespace {

// State the signal handlers need; written before the handlers are installed
// or with signals that could read it being harmless at that moment.
int signal_tty = -1;
struct termios saved_mode;
struct termios raw_mode;  // the run's mode, as last entered
volatile sig_atomic_t mode_saved = 0;
volatile sig_atomic_t mode_raw = 0;
// What puts the terminal's modes back: the program's bytes, then the
// terminal's own colours, cursor shape and cursor (the reset the host was
// made with). Written from restore_from on: after a stop only the reset is
// left until the program has set its modes again.
std::string_view terminal_reset;
char restore_bytes[64];
volatile sig_atomic_t restore_from = 0;
volatile sig_atomic_t restore_length = 0;
// A wake-up of the wait: 'w' for a resize, 'c' for a continue.
int wake_pipe[2] = {-1, -1};
// A stop put the terminal back in its own mode; not yet taken back.
volatile sig_atomic_t handed_back = 0;
std::atomic<Nanos> stopped_ns{0};
static_assert(std::atomic<Nanos>::is_always_lock_free, "read and written by a signal handler");
volatile sig_atomic_t in_child = 0;
// The child that runs, and an end request that came while it ran: the request
// is passed on to the child and the program ends once the child is gone.
volatile sig_atomic_t child_pid = 0;
volatile sig_atomic_t pending_end = 0;

constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The signals whose handlers write the restore bytes.
constexpr int restoring_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP};

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {fd, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Writes on the way out (or to a stop): a terminal that reads nothing holds
// the program up for a second at most, never for ever.
void write_before_end(int fd, const char* data, std::size_t size) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  for (int waits = 0; size > 0 && waits < 10;) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      ++waits;
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
}

// Called from a signal handler or on the way to one. A child may have left
// the terminal in a mode of its own, so after one the mode is put back too.
void put_terminal_back(bool after_child) {
  if (signal_tty < 0) return;
  if (restore_length > restore_from)
    write_before_end(signal_tty, restore_bytes + restore_from, static_cast<std::size_t>(restore_length - restore_from));
  if (mode_saved && (mode_raw || after_child)) ::tcsetattr(signal_tty, TCSANOW, &saved_mode);
}

// Ends the program by the signal, as if it had not been caught.
void end_by_signal(int sig, bool after_child) {
  put_terminal_back(after_child);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_end_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  if (in_child) {
    // Ctrl-C and Ctrl-\ typed on the terminal reach the child too; they are its own.
    bool typed = info->si_code == SI_KERNEL && (sig == SIGINT || sig == SIGQUIT);
    if (typed) return;
    // Any other request is passed on and acted on once the child has ended;
    // a second one does not wait for it.
    if (!pending_end) {
      pending_end = sig;
      if (child_pid > 0) ::kill(static_cast<pid_t>(child_pid), sig);
      errno = saved_errno;
      return;
    }
  }
  end_by_signal(sig, in_child);
  errno = saved_errno;
}

void wake(char why) {
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &why, 1);
}

void on_resize(int) {
  int saved_errno = errno;
  wake('w');
  errno = saved_errno;
}

// Job control: the terminal is put back as at an ending, then the program
// stops. SIGSTOP, because a stop signal left to its default action is
// discarded in an orphaned process group.
void on_stop_signal(int, siginfo_t* info, void*) {
  int saved_errno = errno;
  if (in_child) {
    // The terminal is the child's: a stop typed there reaches it anyway,
    // any other is passed on; its mode stays the child's.
    if (info->si_code != SI_KERNEL && child_pid > 0) ::kill(static_cast<pid_t>(child_pid), SIGTSTP);
  } else {
    put_terminal_back(false);
    mode_raw = 0;
    restore_from = restore_length - static_cast<sig_atomic_t>(terminal_reset.size());
    handed_back = 1;
  }
  Nanos stopped_at = monotonic_now();
  ::raise(SIGSTOP);
  stopped_ns.fetch_add(monotonic_now() - stopped_at);
  errno = saved_errno;
}

// The wait in progress takes the terminal back (raw mode, protocol, screen)
// outside the handler; a child that runs is continued with the program.
void on_continue(int) {
  int saved_errno = errno;
  if (in_child) {
    if (child_pid > 0) ::kill(static_cast<pid_t>(child_pid), SIGCONT);
  } else {
    wake('c');
  }
  errno = saved_errno;
}

// Empties the wake pipe: a resize, or a continue. A continue without the
// terminal put back first (a SIGSTOP) only sets the run's mode again, in
// case the shell changed it meanwhile, and draws the screen again.
ReadStatus take_wake_ups() {
  char drain[64];
  bool continued = false;
  for (ssize_t n; (n = ::read(wake_pipe[0], drain, sizeof drain)) > 0;)
    continued = continued || std::memchr(drain, 'c', static_cast<std::size_t>(n)) != nullptr;
  if (!continued) return ReadStatus::resized;
  if (handed_back) {
    handed_back = 0;
    return ReadStatus::continued;
  }
  if (mode_raw) ::tcsetattr(signal_tty, TCSANOW, &raw_mode);
  return ReadStatus::resized;
}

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

}  // namespace

PosixHost::PosixHost(std::string_view reset) {
  terminal_reset = reset.substr(0, sizeof restore_bytes / 2);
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
  tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ >= 0) {
    TerminalTraits traits = terminfo_traits(tty_);
    colour_erase_ = traits.colour_erase;
    moves_cursor_ = traits.moves_cursor;
    // Output to a terminal that cannot be drawn on is kept as for a file,
    // and the terminal gets no sequence at all, not even at a signal. (The
    // reset is emptied in place: memcpy is never handed a null pointer.)
    if (!moves_cursor_) terminal_reset.remove_suffix(terminal_reset.size());
    stdin_console_ = is_controlling_terminal(0);
    stdout_console_ = moves_cursor_ && is_controlling_terminal(1);
    signal_tty = tty_;
    if (::tcgetattr(tty_, &saved_mode) == 0) mode_saved = 1;
  }
  set_restore_sequence("");
}

PosixHost::~PosixHost() {
  flush_stdout();
  restore_terminal();
  if (printer_ >= 0) ::close(printer_);
  if (tty_ >= 0) ::close(tty_);
  signal_tty = -1;
}

void PosixHost::install_signal_handlers() {
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = on_end_signal;
  action.sa_flags = SA_SIGINFO;
  for (int sig : end_signals) ::sigaction(sig, &action, nullptr);
  // A stop request ignored by whoever started the program stays ignored.
  struct sigaction found;
  if (::sigaction(SIGTSTP, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
    action.sa_sigaction = on_stop_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(SIGTSTP, &action, nullptr);
  }
  action.sa_handler = on_continue;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = on_resize;
  ::sigaction(SIGWINCH, &action, nullptr);
  // A closed standard output must end in a quiet write error, not a signal
  // that leaves the terminal raw.
  ::signal(SIGPIPE, SIG_IGN);
}

void PosixHost::terminal_size(int& rows, int& cols) {
  rows = 25;
  cols = 80;
  struct winsize ws;
  if (tty_ >= 0 && ::ioctl(tty_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
}

void PosixHost::enter_raw_mode() {
  if (tty_ < 0 || !mode_saved) return;
  struct termios raw = saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // The keyboard is the program's only when standard input is the console;
  // otherwise Ctrl-C, Ctrl-\ and Ctrl-Z keep raising their signals.
  if (stdin_console_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_mode = raw;
  if (::tcsetattr(tty_, TCSANOW, &raw) == 0) mode_raw = 1;
}

void PosixHost::restore_terminal() {
  if (tty_ < 0 || !mode_saved || !mode_raw) return;
  ::tcsetattr(tty_, TCSANOW, &saved_mode);
  mode_raw = 0;
}

void PosixHost::write_terminal(std::string_view bytes) {
  if (tty_ >= 0) write_all(tty_, bytes.data(), bytes.size());
}

void PosixHost::write_stdout(std::string_view bytes) {
  if (stdout_broken_) return;
  stdout_pending_.append(bytes);
  if (stdout_pending_.size() >= 4096) flush_stdout();
}

void PosixHost::flush_stdout() {
  if (stdout_broken_ || stdout_pending_.empty()) return;
  const char* data = stdout_pending_.data();
  std::size_t size = stdout_pending_.size();
  while (size > 0) {
    ssize_t n = ::write(1, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {1, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      // The rest is dropped; a reader that went away is no failure of the run.
      stdout_broken_ = true;
      if (errno != EPIPE) stdout_loss_ = errno == ENOSPC ? OutputLoss::disk_full : OutputLoss::write_error;
      stdout_pending_.clear();
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  stdout_pending_.clear();
}

bool PosixHost::write_printer(std::string_view bytes) {
  if (printer_ < 0) {
    const char* path = std::getenv("DIALFRAG_PRN");
    if (path && *path) printer_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    else printer_ = ::open("/dev/lp0", O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (printer_ < 0) return false;
  }
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::write(printer_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ReadResult PosixHost::read_input(InputSource source, char* buffer, std::size_t size, Nanos deadline) {
  int fd = source == InputSource::terminal ? tty_ : 0;
  if (fd < 0) {
    if (deadline == no_deadline) ::pause();
    else sleep_until(deadline);
    return {ReadStatus::timeout, 0};
  }
  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int count = wake_pipe[0] >= 0 ? 2 : 1;
    struct timespec wait;
    struct timespec* timeout = nullptr;
    if (deadline != no_deadline) {
      Nanos left = deadline - now();
      if (left < 0) left = 0;
      wait = timespec_of(left);
      timeout = &wait;
    }
    int ready = ::ppoll(fds, static_cast<nfds_t>(count), timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::end, 0};
    }
    if (ready == 0) return {ReadStatus::timeout, 0};
    if (count == 2 && (fds[1].revents & POLLIN)) return {take_wake_ups(), 0};
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(fd, buffer, size);
      if (n > 0) return {ReadStatus::bytes, static_cast<std::size_t>(n)};
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return {ReadStatus::end, 0};
    }
    if (fds[0].revents & POLLNVAL) return {ReadStatus::end, 0};
  }
}

Nanos PosixHost::now() { return monotonic_now(); }

Nanos PosixHost::stopped_time() { return stopped_ns.load(); }

void PosixHost::sleep_until(Nanos deadline) { sleep_until_monotonic(deadline); }

SpawnStatus PosixHost::run_child(const std::vector<std::string>& argv, char* const* envp) {
  flush_stdout();  // the child's output comes after ours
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

  in_child = 1;
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), envp);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    child_pid = pid;
    if (pending_end) ::kill(pid, pending_end);  // came while the child was being started
    // Waited for without reaping first, so that the pid a handler may signal
    // stays the child's until it is forgotten.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    child_pid = 0;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  in_child = 0;
  if (pending_end) end_by_signal(pending_end, true);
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

DeviceWrite PosixHost::write_serial_device(const std::string& path, bool create, std::string_view bytes,
                                           Nanos patience) {
  return dialfrag::write_serial_device(path, create, bytes, patience);
}

void PosixHost::set_restore_sequence(std::string_view bytes) {
  // A signal in the middle of the change would find no sequence at all.
  sigset_t restoring, previous;
  sigemptyset(&restoring);
  for (int sig : restoring_signals) sigaddset(&restoring, sig);
  ::sigprocmask(SIG_BLOCK, &restoring, &previous);
  std::size_t n = std::min(bytes.size(), sizeof restore_bytes - terminal_reset.size());
  std::memcpy(restore_bytes, bytes.data(), n);
  std::memcpy(restore_bytes + n, terminal_reset.data(), terminal_reset.size());
  restore_from = 0;
  restore_length = static_cast<sig_atomic_t>(n + terminal_reset.size());
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace dialfrag
