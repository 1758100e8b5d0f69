#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/write_all.h"

namespace dialfrag {

SignalState signal_state;

namespace {

constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

void wake() {
  char why = 'w';
  if (signal_state.wake_pipe[1] >= 0) (void)!::write(signal_state.wake_pipe[1], &why, 1);
}

// From a handler, with answers owed: they are waited for until their
// deadline (or until as many have ended), then the terminal's input is
// discarded, so that none reaches the shell. An answer ends in 'c' (the
// fence) or 'R' (the cursor's position).
void drop_answers_owed() {
  SignalState& s = signal_state;
  int owed = s.answers_owed;
  if (owed <= 0) return;
  Nanos until = s.answers_until.load();
  enum { plain, escape, sequence } state = plain;
  while (owed > 0) {
    Nanos left = until - monotonic_now();
    if (left <= 0) break;
    struct pollfd in = {s.tty, POLLIN, 0};
    int ready = ::poll(&in, 1, static_cast<int>((left + 999'999) / 1'000'000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[256];
    ssize_t n = ::read(s.tty, bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = bytes[i];
      if (c == '\x1b') state = escape;
      else if (state == escape) state = c == '[' ? sequence : plain;
      else if (state == sequence && c >= 0x40 && c <= 0x7e) {
        if (c == 'c' || c == 'R') --owed;
        state = plain;
      }
    }
  }
  ::tcflush(s.tty, TCIFLUSH);
}

// From a handler: the restore bytes (the protocol popped), the answers owed
// dropped, and the mode found at start. A terminal that reads nothing holds
// the program up for a second at most, and one that owes answers until
// their deadline.
void put_terminal_back() {
  SignalState& s = signal_state;
  if (s.tty < 0) return;
  int flags = ::fcntl(s.tty, F_GETFL);
  if (flags >= 0) ::fcntl(s.tty, F_SETFL, flags | O_NONBLOCK);
  if (s.restore_length > 0)
    write_all_until(s.tty, std::string_view(s.restore_bytes, static_cast<std::size_t>(s.restore_length)),
                    monotonic_now() + 1'000'000'000);
  drop_answers_owed();
  if (flags >= 0) ::fcntl(s.tty, F_SETFL, flags);
  // A child may have left a mode of its own: the one found at start goes back.
  if (s.mode_saved && (s.mode_raw || s.in_child)) ::tcsetattr(s.tty, TCSANOW, &s.saved_mode);
}

void on_end_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  SignalState& s = signal_state;
  if (s.in_child) {
    // Ctrl-C and Ctrl-\ typed on the terminal reach the child too; they are its own.
    bool typed = info->si_code == SI_KERNEL && (sig == SIGINT || sig == SIGQUIT);
    // Any other request is passed on, and carried out once the child has
    // ended; a second one does not wait for it.
    if (typed || (!s.end_requested && !s.ending)) {
      if (!typed) {
        s.end_requested = sig;
        if (s.child_pid > 0) ::kill(static_cast<pid_t>(s.child_pid), sig);
      }
      errno = saved_errno;
      return;
    }
  }
  if (s.end_requested || s.ending) {
    // Asked again while the first request is on its way: now.
    put_terminal_back();
    die_by_signal(sig);
  }
  s.end_requested = sig;
  wake();
  errno = saved_errno;
}

void on_stop_signal(int, siginfo_t* info, void*) {
  int saved_errno = errno;
  SignalState& s = signal_state;
  if (s.in_child) {
    // The terminal is the child's, and so is its mode: a stop typed there
    // reaches the child anyway, any other is passed on; the program stops
    // with it.
    if (info->si_code != SI_KERNEL && s.child_pid > 0) ::kill(static_cast<pid_t>(s.child_pid), SIGTSTP);
    s.stop_continues = s.continues;
    // A continue from here on is seen by stop_self, or ends the stop.
    sigset_t continues;
    sigemptyset(&continues);
    sigaddset(&continues, SIGCONT);
    ::sigprocmask(SIG_UNBLOCK, &continues, nullptr);
    stop_self();
  } else {
    s.stop_requested = 1;
    wake();
  }
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  SignalState& s = signal_state;
  // The last signal was a continue: a stop asked for before it is void.
  s.continues = s.continues + 1;
  s.stop_requested = 0;
  if (s.in_child) {
    if (s.child_pid > 0) ::kill(static_cast<pid_t>(s.child_pid), SIGCONT);
  } else {
    s.continued = 1;
    wake();
  }
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  signal_state.size_changed = 1;
  signal_state.resized = 1;
  wake();
  errno = saved_errno;
}

bool left_ignored(int sig) {
  struct sigaction found;
  return ::sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

}  // namespace

void install_signal_handlers() {
  SignalState& s = signal_state;
  if (::pipe2(s.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s.wake_pipe[0] = s.wake_pipe[1] = -1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a write to a terminal that takes nothing is interrupted,
  // so that an end request is carried out.
  action.sa_sigaction = on_end_signal;
  action.sa_flags = SA_SIGINFO;
  // What nohup, a background job or a service manager left ignored stays so.
  for (int sig : end_signals)
    if (!left_ignored(sig)) ::sigaction(sig, &action, nullptr);
  // A stop and a continue are taken one after the other, in the order they
  // came: a continue that interrupted the stop's handler would be undone by
  // the rest of it.
  if (!left_ignored(SIGTSTP)) {
    action.sa_sigaction = on_stop_signal;
    sigaddset(&action.sa_mask, SIGCONT);
    ::sigaction(SIGTSTP, &action, nullptr);
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = SA_RESTART;
  action.sa_handler = on_continue;
  sigaddset(&action.sa_mask, SIGTSTP);
  ::sigaction(SIGCONT, &action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_resize;
  ::sigaction(SIGWINCH, &action, nullptr);
  // A closed standard output must end in a quiet write error, not a signal
  // that leaves the terminal raw.
  ::signal(SIGPIPE, SIG_IGN);
}

bool end_request_pending() { return signal_state.end_requested != 0; }

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : handled_signals) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void stop_self() {
  SignalState& s = signal_state;
  // A continue that comes from here on either finds the program stopped or
  // removes the stop before it takes effect; one that came before is seen.
  if (s.continues == s.stop_continues) {
    Nanos stopped_at = monotonic_now();
    ::kill(::getpid(), SIGSTOP);
    s.stopped_ns.fetch_add(monotonic_now() - stopped_at);
  }
  // The program takes the terminal back itself.
  s.continued = 0;
}

void die_by_signal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace dialfrag
