// The real dialfrag binary (or another program) on a pseudo-terminal that
// libvterm renders, or headless with its standard output in a pipe: the
// end-to-end tests' harness, and the benchmarks' sessions.
// Everything waits with poll() against a deadline; nothing sleeps in a loop.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/serial_pty.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace dialfrag::test {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;

// The binary under test.
std::string binary_path();
// Words put before the binary on every run (DIALFRAG_E2E_WRAPPER, split at
// spaces), e.g. "valgrind --error-exitcode=99 --log-file=/tmp/vg.%p".
std::vector<std::string> wrapper_words();

// PATH, HOME, TERM and a UTF-8 locale, no COMSPEC; sanitizer options of the
// test process are passed on.
std::vector<std::string> base_environment();

// What to run. The command tail is the arguments, as a shell would pass them.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;                                    // empty: the test's own
  std::vector<std::string> env = base_environment();  // "NAME=value" entries
  std::string stdin_path;                             // empty: the terminal (pty) or /dev/null (headless)
  bool stdout_pipe = false;                           // pty runs only: standard output into a pipe
  // pty runs only: changes the terminal's mode before the start.
  std::function<void(termios&)> adjust_mode;
  // pty runs only: the terminal's size, and whether the emulator answers the
  // program's queries (a terminal that says nothing when false).
  int rows = screen_rows;
  int cols = screen_cols;
  bool answer_queries = true;
  // pty runs only: the emulator's answers reach the program this much later
  // (a slow link); answers still on their way when it ends arrive then.
  Millis answer_delay{0};
  // Words run before the environment's wrapper, the binary and its
  // arguments, e.g. {"/bin/sh", "-c", "\"$0\" \"$@\" | head -c 10"}.
  std::vector<std::string> prefix;
  // The program to run; empty for the binary under test.
  std::string binary;
  // A descriptor the program is given as its descriptor 3 (the benchmarks'
  // launcher reports through it); -1 for none.
  int descriptor_3 = -1;
};

// A run of the binary with the arguments in the directory; with a path,
// COM1 goes there.
Launch launch_in(const TempDir& dir, std::vector<std::string> args, const std::string& com1 = "");

// The termios in the form `stty -g` prints (flags, then every c_cc entry).
std::string stty_form(const termios& mode);

// The binary on a new pty (80 x 25 unless the setup says otherwise) as its
// controlling terminal.
class PtySession {
 public:
  explicit PtySession(const Launch& setup);
  ~PtySession();  // kills the child if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Screen (rows and columns from 1).
  const VtermScreen& terminal() const { return terminal_; }
  std::string row_text(int row) const { return terminal_.row_text(row); }
  std::string screen_text() const { return terminal_.screen_text(); }
  TerminalCell cell(int row, int col) const { return terminal_.cell(row, col); }
  int cursor_row() const { return terminal_.cursor_row(); }
  int cursor_col() const { return terminal_.cursor_col(); }
  bool cursor_visible() const { return terminal_.cursor_visible(); }
  int cursor_shape() const { return terminal_.cursor_shape(); }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blink() const { return terminal_.cursor_blink(); }
  int bells() const { return terminal_.bells(); }
  // Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }
  // Standard output, with Launch::stdout_pipe.
  const std::string& stdout_bytes() const { return stdout_; }

  // Keys, as libvterm encodes them; raw bytes go to the program unchanged.
  void send_char(uint32_t codepoint, VTermModifier mod = VTERM_MOD_NONE);
  void send_key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void send_text(std::string_view utf8);  // send_char for each character
  void send_bytes(std::string_view bytes);

  // Waits until the condition holds, checking it after every piece of
  // output; false at the deadline, or once the child has ended and all its
  // output is in without the condition holding.
  bool wait_until(const std::function<bool()>& condition, Millis timeout = default_timeout);
  bool wait_for_text(std::string_view utf8, Millis timeout = default_timeout);
  bool wait_for_row(int row, std::string_view utf8, Millis timeout = default_timeout);
  // Waits until no output has come for `quiet` (or the deadline has passed,
  // or the child has ended and all its output is in).
  void wait_quiet(Millis quiet, Millis timeout = default_timeout);
  // Waits for the child to end and for all its output; false at the deadline.
  bool wait_exit(Millis timeout = default_timeout);
  // Waits until the child is stopped (job control); false at the deadline or
  // once it has ended. Its output is read meanwhile.
  bool wait_stopped(Millis timeout = default_timeout);
  // Output of another program on the terminal, such as the shell's while
  // the child is stopped.
  void write_as_another_program(std::string_view bytes);

  // A serial port whose incoming bytes are collected while this session waits.
  void watch(SerialPty& port) { port_ = &port; }

  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }  // valid once exited()

  // The terminal goes away: its master side is closed, which hangs up the
  // pty. The screen keeps what it showed; the mode at the end is not known.
  void hang_up();

  // Resizes the terminal: the emulator's screen and the pty's window size,
  // which sends SIGWINCH to the program.
  void resize(int rows, int cols);
  int rows() const { return terminal_.rows(); }
  int cols() const { return terminal_.cols(); }

  // What was left in the terminal's input when the child ended (keys and
  // answers it did not read, which a shell would get next).
  const std::string& input_left() const { return input_left_; }
  // Bytes waiting in the terminal's input now, unread (FIONREAD, line or
  // not), such as what a shell would get while the child is stopped.
  int input_queued() const;

  // The terminal mode before the start, now, and when the child ended.
  std::string stty_before() const { return stty_form(mode_before_); }
  std::string stty_now() const;
  std::string stty_after() const { return stty_form(mode_after_); }
  termios mode_now() const;

  pid_t pid() const { return pid_; }

 private:
  void feed(const char* bytes, size_t count);
  void flush_answers();
  void write_master(std::string_view bytes);
  void deliver_answers(bool all);
  int until_next_answer(int timeout_ms) const;
  void reap();
  bool pump(int timeout_ms);  // one poll round; false when nothing is left to wait for
  bool done() const;

  VtermScreen terminal_;
  int master_ = -1;
  int slave_ = -1;
  int pidfd_ = -1;
  int stdout_fd_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool master_open_ = true;
  bool hung_up_ = false;
  int exit_code_ = -1;
  termios mode_before_{};
  termios mode_after_{};
  bool answer_queries_ = true;
  Millis answer_delay_{0};
  struct DelayedAnswer {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::deque<DelayedAnswer> delayed_answers_;
  std::string input_left_;
  std::string output_;
  std::string stdout_;
  SerialPty* port_ = nullptr;
};

// The binary with no controlling terminal (a session of its own), standard
// input from Launch::stdin_path or /dev/null, standard output and error into
// pipes that are read as the output comes.
class HeadlessSession {
 public:
  explicit HeadlessSession(const Launch& setup, SerialPty* port = nullptr);
  ~HeadlessSession();  // kills the child if it still runs
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // Reads until standard output holds the needle; false at the deadline or
  // once the output has ended without it.
  bool wait_for(std::string_view needle, Millis timeout = default_timeout);
  // Waits for the child to end and for all its output; false at the deadline.
  bool wait_exit(Millis timeout = default_timeout);
  // The child is killed.
  void kill_child();

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }  // valid once exited()

 private:
  bool pump(int timeout_ms);  // one poll round; false when nothing is left to wait for
  bool done() const { return exited_ && out_fd_ < 0 && err_fd_ < 0; }

  pid_t pid_ = -1;
  bool exited_ = false;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int exit_code_ = -1;
  std::string out_;
  std::string err_;
  SerialPty* port_ = nullptr;
};

// A headless run to its end.
struct HeadlessResult {
  std::string out;
  std::string err;
  int exit_code = -1;
  bool timed_out = false;  // killed at the deadline
};
HeadlessResult run_headless(const Launch& setup, Millis timeout = default_timeout, SerialPty* port = nullptr);

}  // namespace dialfrag::test
