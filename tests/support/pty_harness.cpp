#include "support/pty_harness.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace dialfrag::test {
namespace {

using Clock = std::chrono::steady_clock;

// argv and envp for execve, built before fork().
struct ExecArgs {
  CStrings argv;
  CStrings envp;

  explicit ExecArgs(const Launch& setup) : argv(words(setup)), envp(own_ports(setup.env)) {}

  // A port or printer variable a test leaves out would mean the machine's own
  // device (/dev/ttyS1, /dev/lp0): it names a place that cannot exist instead.
  static std::vector<std::string> own_ports(std::vector<std::string> env) {
    for (const char* name : {"DIALFRAG_COM1=", "DIALFRAG_COM2=", "DIALFRAG_COM3=", "DIALFRAG_COM4=", "DIALFRAG_PRN="}) {
      std::string_view key(name);
      bool set = false;
      for (const std::string& entry : env) set = set || entry.starts_with(key);
      if (!set) env.push_back(std::string(key) + "/nonexistent-dialfrag-test/" + std::string(key.substr(9, 4)));
    }
    return env;
  }

  // The order is prefix, wrapper, binary, arguments. Only the first word is looked up in PATH,
  // because execve() does no search itself; without a prefix or wrapper the binary comes first and
  // is used exactly as given.
  static std::vector<std::string> words(const Launch& setup) {
    std::vector<std::string> args = setup.prefix;
    std::vector<std::string> wrapper = wrapper_words();
    args.insert(args.end(), wrapper.begin(), wrapper.end());
    if (!args.empty()) args[0] = program_path(args[0]);
    args.push_back(setup.binary.empty() ? binary_path() : setup.binary);
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    return args;
  }
};

[[noreturn]] void child_fail(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!write(2, what, std::strlen(what));
  (void)!write(2, ": ", 2);
  (void)!write(2, reason, std::strlen(reason));
  (void)!write(2, "\r\n", 2);
  // _exit() skips the exit handlers and the buffered stdio output copied from the parent, which
  // exit() would run and write a second time.
  _exit(127);
}

// In the child: a clean signal state, a session of its own, then exec.
void child_exec_prepare() {
  // A signal mask and ignored signals survive execve(), so without this the program would start
  // with whatever the test runner had blocked or ignored.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP}) signal(sig, SIG_DFL);
  if (setsid() < 0) child_fail("setsid");
}

[[noreturn]] void child_exec(const Launch& setup, const ExecArgs& exec_args) {
  // Standard input has been opened before this, so a relative stdin_path is resolved in the
  // parent's directory, but a relative program path in setup.cwd.
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) < 0) child_fail("chdir");
  // This follows the redirections of 0 to 2, since dup2() onto 3 closes whatever had that number,
  // possibly a pipe or pty end still needed for them.
  if (setup.descriptor_3 >= 0) {
    // dup2 leaves a descriptor that is 3 already as it is, close-on-exec.
    int moved = setup.descriptor_3 == 3 ? fcntl(3, F_SETFD, 0) : dup2(setup.descriptor_3, 3);
    if (moved < 0) child_fail("descriptor 3");
    close_range(4, ~0U, 0);
  } else {
    close_range(3, ~0U, 0);
  }
  execve(exec_args.argv.data()[0], exec_args.argv.data(), exec_args.envp.data());
  child_fail("execve");
}

void child_redirect_stdin(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) child_fail("open stdin");
  if (dup2(fd, 0) < 0) child_fail("dup2 stdin");
}

// A pipe for the child's output: its read end (fds[0]) is non-blocking.
void output_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) < 0) fail("pipe2");
  // The two ends have separate status flags, so the write end handed to the child keeps its
  // ordinary blocking writes.
  set_flags(fds[0], true);
}

// Readable once the child has ended, so that poll() can wait for output and
// exit together. (Called through syscall(): the glibc header lacks C linkage.)
int open_pidfd(pid_t pid) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) fail("pidfd_open");
  return fd;
}

// The child has ended (its pidfd is readable): its exit code.
int reap_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return exit_code_of(status);
}

void kill_and_reap(pid_t pid) {
  // SIGKILL cannot be caught and also ends a stopped child, so the wait below finishes. Callers
  // check exited_ first: after a reap the number may belong to another process.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string binary_path() { return DIALFRAG_BINARY; }

std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("DIALFRAG_E2E_WRAPPER");
  std::istringstream in(wrapper ? wrapper : "");
  // Words are split at white space alone and quotes mean nothing: --log="a b" becomes two words.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string stty_form(const termios& mode) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(mode.c_iflag),
                static_cast<unsigned long>(mode.c_oflag), static_cast<unsigned long>(mode.c_cflag),
                static_cast<unsigned long>(mode.c_lflag));
  std::string out = buffer;
  for (cc_t c : mode.c_cc) {
    std::snprintf(buffer, sizeof buffer, ":%x", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

std::vector<std::string> base_environment() {
  const char* home = std::getenv("HOME");
  // The list starts afresh instead of copying the caller's environment. HOME and the variables
  // named below are all that is passed on, and one that is unset is left out, not passed as empty.
  std::vector<std::string> env = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      std::string("HOME=") + (home ? home : "/tmp"),
      "TERM=xterm-256color",
      "LANG=C.UTF-8",
  };
  for (const char* name : {"TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

Launch launch_in(const TempDir& dir, std::vector<std::string> args, const std::string& com1) {
  Launch setup;
  setup.args = std::move(args);
  setup.cwd = dir.path();
  if (!com1.empty()) setup.env.push_back("DIALFRAG_COM1=" + com1);
  return setup;
}

// ---- PtySession

PtySession::PtySession(const Launch& setup) : terminal_(setup.rows, setup.cols) {
  answer_queries_ = setup.answer_queries;
  answer_delay_ = setup.answer_delay;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(setup.rows);
  size.ws_col = static_cast<unsigned short>(setup.cols);
  // The size is set before the child exists, so its first query already sees the right rows and
  // columns.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) fail("openpty");
  set_flags(master_, true);
  // The slave stays blocking because the child's standard descriptors share its status flags. The
  // parent keeps its own copy until reap(), for reading the mode and the unread input.
  set_flags(slave_, false);
  if (setup.adjust_mode) {
    termios mode{};
    if (tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
    setup.adjust_mode(mode);
    if (tcsetattr(slave_, TCSANOW, &mode) < 0) fail("tcsetattr");
  }
  // Taken after adjust_mode, so this is the mode the program finds at its start.
  if (tcgetattr(slave_, &mode_before_) < 0) fail("tcgetattr");
  mode_after_ = mode_before_;

  int out_pipe[2] = {-1, -1};
  if (setup.stdout_pipe) output_pipe(out_pipe);

  ExecArgs exec_args(setup);
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    child_exec_prepare();
    // Only a session leader without a controlling terminal may claim one, so this depends on the
    // setsid() in child_exec_prepare(). It is what lets typed signal characters and resizes reach
    // the child as signals.
    if (ioctl(slave_, TIOCSCTTY, 0) < 0) child_fail("TIOCSCTTY");
    if (setup.stdin_path.empty()) {
      if (dup2(slave_, 0) < 0) child_fail("dup2");
    } else {
      child_redirect_stdin(setup.stdin_path);
    }
    if (dup2(setup.stdout_pipe ? out_pipe[1] : slave_, 1) < 0) child_fail("dup2");
    if (dup2(slave_, 2) < 0) child_fail("dup2");
    child_exec(setup, exec_args);
  }
  if (setup.stdout_pipe) {
    // While the parent held this write end, reading the pipe would never reach its end and done()
    // would stay false.
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
  }
  pidfd_ = open_pidfd(pid_);
}

PtySession::~PtySession() {
  // The test on pid_ matters because kill() takes 0 and -1 as whole groups of processes, not as
  // one child.
  if (!exited_ && pid_ > 0) kill_and_reap(pid_);
  close_fd(pidfd_);
  close_fd(stdout_fd_);
  close_fd(slave_);
  close_fd(master_);
}

termios PtySession::mode_now() const {
  if (slave_ < 0) return mode_after_;
  termios mode{};
  if (tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
  return mode;
}

std::string PtySession::stty_now() const { return stty_form(mode_now()); }

void PtySession::send_char(uint32_t codepoint, VTermModifier mod) {
  terminal_.send_char(codepoint, mod);
  flush_answers();
}

void PtySession::send_key(VTermKey key, VTermModifier mod) {
  terminal_.send_key(key, mod);
  flush_answers();
}

void PtySession::send_text(std::string_view utf8) {
  for (uint32_t c : decode_utf8(utf8)) send_char(c);
}

void PtySession::send_bytes(std::string_view bytes) { write_master(bytes); }

void PtySession::feed(const char* bytes, size_t count) {
  // output_ keeps the raw bytes, and its growth is what wait_quiet() watches. Answers are taken
  // from the emulator in each branch below, since any left there would go out with the next key
  // through flush_answers().
  output_.append(bytes, count);
  terminal_.feed({bytes, count});
  if (answer_queries_ && answer_delay_ > Millis(0)) {
    std::string answers = terminal_.take_answers();
    // Every answer gets the same delay, so the queue is in order of due time and looking at its
    // front is enough.
    if (!answers.empty()) delayed_answers_.push_back({Clock::now() + answer_delay_, answers});
  } else if (answer_queries_) {
    flush_answers();
  } else {
    terminal_.take_answers();  // a terminal that says nothing
  }
}

void PtySession::resize(int rows, int cols) {
  // The emulator changes first: the ioctl below signals the program, whose redrawing must meet a
  // screen of the new size.
  terminal_.resize(rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) < 0) fail("TIOCSWINSZ");
}

void PtySession::hang_up() {
  // Closing the master hangs up the terminal for the child. hung_up_ then lets reap() accept that
  // the mode can no longer be read, and master_open_ makes later writes do nothing.
  close_fd(master_);
  master_open_ = false;
  hung_up_ = true;
}

// Keys and the emulator's answers to the program's queries.
void PtySession::flush_answers() { write_master(terminal_.take_answers()); }

void PtySession::write_master(std::string_view bytes) {
  // One deadline covers the whole text, however many writes it takes: if the kernel accepts 4 of
  // 10 bytes, the loop goes on with the other 6 in the time that is left.
  auto deadline = Clock::now() + default_timeout;
  while (!bytes.empty() && master_open_) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      int left = millis_left(deadline);
      if (left == 0) throw std::runtime_error("the program does not read its input");
      pollfd fd{master_, POLLOUT, 0};
      if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
      continue;
    }
    return;  // the terminal is gone: the program has ended
  }
}

// Delayed answers that are due (or all of them) go to the program.
void PtySession::deliver_answers(bool all) {
  while (!delayed_answers_.empty() && (all || delayed_answers_.front().due <= Clock::now())) {
    write_master(delayed_answers_.front().bytes);
    delayed_answers_.pop_front();
  }
}

// The poll timeout, shortened to the next delayed answer.
int PtySession::until_next_answer(int timeout_ms) const {
  if (delayed_answers_.empty()) return timeout_ms;
  // With 5000 ms to wait and an answer due in 30, poll() gets 30. When that runs out, pump() finds
  // nothing ready but still reaches deliver_answers().
  return std::min(timeout_ms, millis_left(delayed_answers_.front().due));
}

// The child has ended: note its status, the terminal mode it left and the
// input it did not read (answers still on their way arrive now, as from a
// terminal), then drop our slave descriptor so that reading the master ends
// in EIO once the last byte is in.
void PtySession::reap() {
  exit_code_ = reap_child(pid_);
  exited_ = true;
  // The mode must be read before the peek below changes it.
  if (tcgetattr(slave_, &mode_after_) < 0 && !hung_up_) fail("tcgetattr");
  bool late = !delayed_answers_.empty();
  deliver_answers(true);
  // Without line editing everything waiting can be read; bytes just written
  // are given a moment to pass the line discipline.
  termios peek = mode_after_;
  peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  peek.c_cc[VMIN] = 0;
  // The slave is a blocking descriptor, so VMIN 0 is what keeps the read from hanging on an empty
  // queue. VTIME counts tenths of a second: 2 allows 0.2 s for late answers, 0 returns at once.
  peek.c_cc[VTIME] = late ? 2 : 0;
  if (tcsetattr(slave_, TCSANOW, &peek) == 0) read_waiting(slave_, input_left_);
  close_fd(slave_);
  // The pidfd of an ended child stays readable, so closing it here is what stops pump() from
  // reaping a second time.
  close_fd(pidfd_);
}

int PtySession::input_queued() const {
  // In canonical mode the kernel counts only whole lines: an answer has no
  // line end, so the count is taken without line editing.
  termios mode{};
  if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) return -1;
  termios counting = mode;
  counting.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  int queued = -1;
  // TCSANOW keeps the queued input, which TCSAFLUSH would discard. The mode is put back below
  // whether or not the count succeeded, and a failure leaves -1.
  if (tcsetattr(slave_, TCSANOW, &counting) == 0 && ioctl(slave_, FIONREAD, &queued) != 0) queued = -1;
  tcsetattr(slave_, TCSANOW, &mode);
  return queued;
}

// The exit alone is not enough, as the last output may still be waiting in the kernel. A
// descendant that keeps the terminal or the pipe open keeps this false.
bool PtySession::done() const { return exited_ && !master_open_ && stdout_fd_ < 0; }

bool PtySession::pump(int timeout_ms) {
  PollSet fds;
  int master_at = fds.add(master_, master_open_);
  int stdout_at = fds.add(stdout_fd_, stdout_fd_ >= 0);
  int pid_at = fds.add(pidfd_, pidfd_ >= 0);
  int port_at = fds.add(port_ ? port_->master_fd() : -1, port_ && port_->master_fd() >= 0 && !exited_);
  if (fds.empty()) return false;
  // True means that another round makes sense, even if this one timed out or was interrupted;
  // false comes only when there is nothing left to watch.
  if (!fds.wait(until_next_answer(timeout_ms))) return true;
  if (fds.ready(master_at)) {
    std::string bytes;
    bool more = read_waiting(master_, bytes);
    if (!bytes.empty()) feed(bytes.data(), bytes.size());
    if (!more) master_open_ = false;
  }
  if (fds.ready(stdout_at) && !read_waiting(stdout_fd_, stdout_)) close_fd(stdout_fd_);
  if (fds.ready(port_at)) port_->drain();
  deliver_answers(false);
  // Reaping comes after this round's reads. Output still in the master is collected by later
  // rounds, until its end clears master_open_.
  if (fds.ready(pid_at)) reap();
  return true;
}

bool PtySession::wait_until(const std::function<bool()>& condition, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The condition is tested before the end and the deadline, so text already on the screen
    // counts even after the program has ended. A timeout of 0 tests once and reads nothing.
    if (condition()) return true;
    if (done()) return false;
    int left = millis_left(deadline);
    if (left == 0) return false;
    if (!pump(left)) return condition();
  }
}

bool PtySession::wait_for_text(std::string_view utf8, Millis timeout) {
  return wait_until([&] { return screen_text().find(utf8) != std::string::npos; }, timeout);
}

bool PtySession::wait_for_row(int row, std::string_view utf8, Millis timeout) {
  return wait_until([&] { return row_text(row) == utf8; }, timeout);
}

void PtySession::wait_quiet(Millis quiet, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    size_t before = output_.size();
    // Each new output starts the quiet period again: with 100 ms, output at 60 ms moves the return
    // to 160 ms at the earliest. The overall deadline cuts the period short, and the caller is not
    // told which of the two ended the wait.
    Millis within = std::min(quiet, Millis(millis_left(deadline)));
    if (!wait_until([&] { return output_.size() != before; }, within)) return;
  }
}

bool PtySession::wait_exit(Millis timeout) {
  return wait_until([&] { return done(); }, timeout);
}

// A stop is reported by waitid() and announced by SIGCHLD, which a signalfd
// turns into something poll() can wait for.
bool PtySession::wait_stopped(Millis timeout) {
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  // SIGCHLD has to be blocked for the signalfd to receive it. As this precedes the first waitid(),
  // a stop that falls between that check and the poll still wakes the poll.
  if (sigprocmask(SIG_BLOCK, &child, &previous) < 0) fail("sigprocmask");
  int signals = signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) fail("signalfd");
  auto deadline = Clock::now() + timeout;
  bool stopped = false;
  while (!exited_) {
    siginfo_t info{};
    // With WNOHANG and nothing to report, info keeps its zeros, hence the test of si_pid. WNOWAIT
    // leaves the stop unconsumed, so a later call can see it again.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_ &&
        info.si_code == CLD_STOPPED) {
      stopped = true;
      break;
    }
    int left = millis_left(deadline);
    if (left == 0) break;
    // The child's output and its end are followed as in every other wait.
    PollSet fds;
    fds.add(signals);
    int master_at = fds.add(master_, master_open_);
    int pid_at = fds.add(pidfd_);
    fds.wait(until_next_answer(left));
    signalfd_siginfo drained;
    // Left unread, the signal would make each following poll() return at once. Several SIGCHLDs
    // can merge into one, so their number says nothing and the next waitid() decides.
    while (read(signals, &drained, sizeof drained) > 0) {
    }
    if (fds.ready(master_at) || fds.ready(pid_at)) pump(0);
    deliver_answers(false);  // a terminal answers whatever the program does
  }
  close(signals);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return stopped;
}

void PtySession::write_as_another_program(std::string_view bytes) {
  while (!bytes.empty()) {
    // Bytes written to the slave pass the terminal's output processing and arrive at the master
    // mixed with the program's own. After reap() the slave is closed and this throws.
    ssize_t n = write(slave_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write to the terminal");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// ---- headless runs

HeadlessSession::HeadlessSession(const Launch& setup, SerialPty* port) : port_(port) {
  int out_pipe[2], err_pipe[2];
  output_pipe(out_pipe);
  output_pipe(err_pipe);

  ExecArgs exec_args(setup);
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    child_exec_prepare();
    // By default the child reads an immediate end of input instead of the test runner's own
    // standard input.
    child_redirect_stdin(setup.stdin_path.empty() ? "/dev/null" : setup.stdin_path);
    if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) child_fail("dup2");
    child_exec(setup, exec_args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  pidfd_ = open_pidfd(pid_);
}

HeadlessSession::~HeadlessSession() {
  if (!exited_) kill_and_reap(pid_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(pidfd_);
}

void HeadlessSession::kill_child() {
  if (exited_) return;
  kill_and_reap(pid_);
  exited_ = true;
  // 128 + 9 = 137, the same code exit_code_of() gives for a child killed by this signal.
  exit_code_ = 128 + SIGKILL;
  close_fd(pidfd_);
}

bool HeadlessSession::pump(int timeout_ms) {
  PollSet fds;
  int out_at = fds.add(out_fd_, out_fd_ >= 0);
  int err_at = fds.add(err_fd_, err_fd_ >= 0);
  int pid_at = fds.add(pidfd_, !exited_);
  int port_at = fds.add(port_ ? port_->master_fd() : -1, port_ && port_->master_fd() >= 0 && !exited_);
  if (fds.empty()) return false;
  if (!fds.wait(timeout_ms)) return true;
  if (fds.ready(out_at) && !read_waiting(out_fd_, out_)) close_fd(out_fd_);
  if (fds.ready(err_at) && !read_waiting(err_fd_, err_)) close_fd(err_fd_);
  if (fds.ready(port_at)) port_->drain();
  if (fds.ready(pid_at)) {
    exit_code_ = reap_child(pid_);
    exited_ = true;
    close_fd(pidfd_);
  }
  return true;
}

bool HeadlessSession::wait_for(std::string_view needle, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // All the output so far is searched each time, so text split between two reads is found. Only
    // standard output counts, and its end stops the wait even if the child is still running.
    if (out_.find(needle) != std::string::npos) return true;
    if (out_fd_ < 0) return false;
    int left = millis_left(deadline);
    if (left == 0 || !pump(left)) return out_.find(needle) != std::string::npos;
  }
}

bool HeadlessSession::wait_exit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    int left = millis_left(deadline);
    if (left == 0 || !pump(left)) break;
  }
  return done();
}

HeadlessResult run_headless(const Launch& setup, Millis timeout, SerialPty* port) {
  HeadlessSession run(setup, port);
  HeadlessResult result;
  // If the wait fails although the child has exited, for instance because a descendant still holds
  // a pipe, the run is not marked as timed out and keeps its real exit code.
  if (!run.wait_exit(timeout) && !run.exited()) {
    result.timed_out = true;
    run.kill_child();
  }
  result.out = run.out();
  result.err = run.err();
  result.exit_code = run.exit_code();
  return result;
}

}  // namespace dialfrag::test
