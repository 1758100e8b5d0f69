// The signals the POSIX host takes over, and the one record their handlers
// share with it. A handler only records what came and wakes the wait in
// progress; the program carries the signal out in its main flow (ends,
// stops, draws again). Only a second request to end, while the first is
// still being carried out or could not be, puts the terminal back and ends
// the program from the handler.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <string_view>

#include "platform/host.h"

namespace dialfrag {

struct SignalState {
  // The terminal a handler puts back, its mode found at start and the run's.
  int tty = -1;
  struct termios saved_mode {};
  struct termios raw_mode {};
  volatile sig_atomic_t mode_saved = 0;
  volatile sig_atomic_t mode_raw = 0;
  // What a handler writes to put the terminal back: the program's bytes
  // (the keyboard protocol popped), then the terminal's own colours, cursor
  // shape and cursor (the reset the host was made with).
  std::string_view terminal_reset;
  char restore_bytes[64] = {};
  volatile sig_atomic_t restore_length = 0;
  // Written by a handler so that the wait in progress wakes.
  int wake_pipe[2] = {-1, -1};
  // What came and is still to be carried out by the program.
  volatile sig_atomic_t end_requested = 0;  // SIGTERM, SIGHUP, SIGINT or SIGQUIT
  volatile sig_atomic_t ending = 0;         // the request handed to the program
  volatile sig_atomic_t stop_requested = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t size_changed = 0;  // the terminal's size is to be asked again
  volatile sig_atomic_t continued = 0;
  // Continues counted, and the count when the stop being carried out was
  // asked for: a continue since then means the program runs on.
  volatile sig_atomic_t continues = 0;
  volatile sig_atomic_t stop_continues = 0;
  // Answers the terminal still owes the program, and until when they are
  // waited for (see Host::set_answers_owed).
  volatile sig_atomic_t answers_owed = 0;
  std::atomic<Nanos> answers_until{0};
  // A child runs: what is meant for the program goes to it.
  volatile sig_atomic_t in_child = 0;
  volatile sig_atomic_t child_pid = 0;
  std::atomic<Nanos> stopped_ns{0};
  static_assert(std::atomic<Nanos>::is_always_lock_free, "read and written by a signal handler");
};

// The one record.
extern SignalState signal_state;

// Installs the handlers of SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP,
// SIGCONT and SIGWINCH, leaving ignored any of the first five that the
// parent left ignored; SIGPIPE is ignored.
void install_signal_handlers();

// An end request has come that the program has not yet been handed.
bool end_request_pending();

// Holds back the handled signals while the terminal's mode changes, so that
// the mode and the record of it never disagree.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Stops the program (SIGSTOP: a stop left to its default action is
// discarded in an orphaned process group) and returns once it has been
// continued; the time stopped is counted. A continue that came after the
// stop was asked for (stop_continues) means it does not stop at all.
void stop_self();

// Ends the program by the signal, as if it had not been caught.
[[noreturn]] void die_by_signal(int sig);

}  // namespace dialfrag
