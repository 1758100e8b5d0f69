#include "support/pty_harness.h"
#include "support/vterm_cells.h"

#include <fcntl.h>
#include <poll.h>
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void set_flags(int fd, bool nonblocking) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) fail("fcntl(FD_CLOEXEC)");
  if (nonblocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl(O_NONBLOCK)");
  }
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Milliseconds left until the deadline, rounded up so that poll() never
// returns just before it; 0 once it has passed.
int millis_left(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<Millis>(left).count());
}

std::vector<uint32_t> decode_utf8(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += 1 + extra;
  }
  return out;
}

// A program named without a directory is looked up in PATH, as a shell would.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// argv and envp for execve, built before fork() so that the child only
// makes async-signal-safe calls.
struct ExecArgs {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecArgs(const Launch& setup) : env(setup.env) {
    args = setup.prefix;
    std::vector<std::string> wrapper = wrapper_words();
    args.insert(args.end(), wrapper.begin(), wrapper.end());
    if (!args.empty()) args[0] = program_path(args[0]);
    args.push_back(setup.binary.empty() ? binary_path() : setup.binary);
    args.insert(args.end(), setup.args.begin(), setup.args.end());
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void child_fail(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!write(2, what, std::strlen(what));
  (void)!write(2, ": ", 2);
  (void)!write(2, reason, std::strlen(reason));
  (void)!write(2, "\r\n", 2);
  _exit(127);
}

// In the child: a clean signal state, a session of its own, then exec.
void child_exec_prepare() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP})
    signal(sig, SIG_DFL);
  if (setsid() < 0) child_fail("setsid");
}

[[noreturn]] void child_exec(const Launch& setup, ExecArgs& exec_args) {
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) < 0) child_fail("chdir");
  close_range(3, ~0U, 0);
  execve(exec_args.argv[0], exec_args.argv.data(), exec_args.envp.data());
  child_fail("execve");
}

void child_redirect_stdin(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) child_fail("open stdin");
  if (dup2(fd, 0) < 0) child_fail("dup2 stdin");
}

// Readable once the child has ended, so that poll() can wait for output and
// exit together. (Called through syscall(): the glibc header lacks C linkage.)
int open_pidfd(pid_t pid) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) fail("pidfd_open");
  return fd;
}

// Reads what is waiting on a non-blocking descriptor. Returns false at the
// end of the data (EOF, or EIO of a pty master whose other side is closed).
bool read_waiting(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

std::string binary_path() { return DIALFRAG_BINARY; }

std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("DIALFRAG_E2E_WRAPPER");
  std::istringstream in(wrapper ? wrapper : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Millis scaled_timeout(Millis base) {
  const char* scale = std::getenv("DIALFRAG_E2E_TIMEOUT_SCALE");
  int factor = scale ? std::atoi(scale) : 1;
  return base * std::max(factor, 1);
}

size_t utf8_length(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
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

// ---- ScratchDir

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dialfrag-e2e-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void ScratchDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name));
}

std::string ScratchDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchDir::exists(std::string_view name) const {
  return std::filesystem::exists(file(name));
}

Launch launch_in(const ScratchDir& dir, std::vector<std::string> args, const std::string& com1) {
  Launch setup;
  setup.args = std::move(args);
  setup.cwd = dir.path();
  if (!com1.empty()) setup.env.push_back("DIALFRAG_COM1=" + com1);
  return setup;
}

// ---- SerialPty

SerialPty::SerialPty() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) < 0) fail("openpty");
  set_flags(master_, true);
  set_flags(slave_, false);
  char name[256];
  if (ttyname_r(slave_, name, sizeof name) != 0) fail("ttyname_r");
  slave_path_ = name;
  if (tcgetattr(slave_, &mode_) < 0) fail("tcgetattr");
}

SerialPty::~SerialPty() {
  close_fd(slave_);
  close_fd(master_);
}

std::string SerialPty::env_entry(int port) const {
  return "DIALFRAG_COM" + std::to_string(port) + "=" + slave_path_;
}

void SerialPty::drain() {
  if (master_ >= 0) read_waiting(master_, received_);
}

const std::string& SerialPty::received() {
  drain();
  return received_;
}

bool SerialPty::wait_for(std::string_view needle, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    if (received_.find(needle) != std::string::npos) return true;
    int left = millis_left(deadline);
    if (left == 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
    if (fd.revents & (POLLHUP | POLLERR) && !(fd.revents & POLLIN)) {
      drain();
      return received_.find(needle) != std::string::npos;
    }
  }
}

termios SerialPty::slave_mode() const {
  termios mode = mode_;
  if (slave_ >= 0 && tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
  return mode;
}

void SerialPty::set_slave_mode(const termios& mode) {
  if (tcsetattr(slave_, TCSANOW, &mode) < 0) fail("tcsetattr");
}

// With our own slave descriptor closed, a read of the master flushes the
// kernel's pending buffer and ends in EIO, so nothing written is missed.
const std::string& SerialPty::finish(Millis timeout) {
  if (slave_ >= 0) {
    mode_ = slave_mode();
    close_fd(slave_);
  }
  auto deadline = Clock::now() + timeout;
  while (master_ >= 0 && read_waiting(master_, received_)) {
    int left = millis_left(deadline);
    if (left == 0) break;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
  }
  return received_;
}

// ---- PtySession

PtySession::PtySession(const Launch& setup) {
  rows_ = setup.rows;
  cols_ = setup.cols;
  answer_queries_ = setup.answer_queries;
  answer_delay_ = setup.answer_delay;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) fail("openpty");
  set_flags(master_, true);
  set_flags(slave_, false);
  if (setup.adjust_mode) {
    termios mode{};
    if (tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
    setup.adjust_mode(mode);
    if (tcsetattr(slave_, TCSANOW, &mode) < 0) fail("tcsetattr");
  }
  if (tcgetattr(slave_, &mode_before_) < 0) fail("tcgetattr");
  mode_after_ = mode_before_;

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &PtySession::on_settermprop;
  callbacks_.bell = &PtySession::on_bell;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_reset(screen_, 1);

  int out_pipe[2] = {-1, -1};
  if (setup.stdout_pipe) {
    if (pipe2(out_pipe, O_CLOEXEC) < 0) fail("pipe2");
    set_flags(out_pipe[0], true);
  }

  ExecArgs exec_args(setup);
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    child_exec_prepare();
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
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
  }
  pidfd_ = open_pidfd(pid_);
}

PtySession::~PtySession() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  close_fd(pidfd_);
  close_fd(stdout_fd_);
  close_fd(slave_);
  close_fd(master_);
  if (vt_) vterm_free(vt_);
}

int PtySession::on_settermprop(VTermProp prop, VTermValue* val, void* user) {
  auto* self = static_cast<PtySession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: self->cursor_visible_ = val->boolean; break;
    case VTERM_PROP_CURSORSHAPE: self->cursor_shape_ = val->number; break;
    case VTERM_PROP_CURSORBLINK: self->cursor_blink_ = val->boolean; break;
    default: break;
  }
  return 1;
}

int PtySession::on_bell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

std::string PtySession::row_text(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += cell(row, col).glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += row_text(row) + "\n";
  return text;
}

Cell PtySession::cell(int row, int col) const {
  Cell out;
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    out.glyph.assign(1, ' ');  // outside the terminal
    return out;
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  if (raw.chars[0] == static_cast<uint32_t>(-1)) {
    out.glyph.clear();  // right half of a wide character
  } else if (raw.chars[0] == 0) {
    out.glyph.assign(1, ' ');
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i)
      append_utf8(out.glyph, raw.chars[i]);
  }
  out.fg = colour_index(raw.fg);
  out.bg = colour_index(raw.bg);
  out.blink = raw.attrs.blink != 0;
  return out;
}

int PtySession::cursor_row() const { return cursor_position(vt_).row + 1; }
int PtySession::cursor_col() const { return cursor_position(vt_).col + 1; }

termios PtySession::mode_now() const {
  if (slave_ < 0) return mode_after_;
  termios mode{};
  if (tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
  return mode;
}

std::string PtySession::stty_now() const { return stty_form(mode_now()); }

void PtySession::send_char(uint32_t codepoint, VTermModifier mod) {
  vterm_keyboard_unichar(vt_, codepoint, mod);
  flush_answers();
}

void PtySession::send_key(VTermKey key, VTermModifier mod) {
  vterm_keyboard_key(vt_, key, mod);
  flush_answers();
}

void PtySession::send_text(std::string_view utf8) {
  for (uint32_t c : decode_utf8(utf8)) send_char(c);
}

void PtySession::send_bytes(std::string_view bytes) { write_master(bytes); }

void PtySession::feed(const char* bytes, size_t count) {
  output_.append(bytes, count);
  vterm_input_write(vt_, bytes, count);
  if (answer_queries_ && answer_delay_ > Millis(0)) {
    std::string answers;
    char buffer[1024];
    while (size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) answers.append(buffer, n);
    if (!answers.empty()) delayed_answers_.push_back({Clock::now() + answer_delay_, answers});
  } else if (answer_queries_) {
    flush_answers();
  } else {
    char dropped[1024];
    while (vterm_output_read(vt_, dropped, sizeof dropped) > 0) {
    }
  }
}

void PtySession::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) < 0) fail("TIOCSWINSZ");
}

void PtySession::hang_up() {
  close_fd(master_);
  master_open_ = false;
  hung_up_ = true;
}

// Keys and the emulator's answers to the program's queries.
void PtySession::flush_answers() {
  char buffer[1024];
  while (size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) write_master({buffer, n});
}

void PtySession::write_master(std::string_view bytes) {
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
  return std::min(timeout_ms, millis_left(delayed_answers_.front().due));
}

// The child has ended: note its status, the terminal mode it left and the
// input it did not read (answers still on their way arrive now, as from a
// terminal), then drop our slave descriptor so that reading the master ends
// in EIO once the last byte is in.
void PtySession::reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  exit_code_ = exit_code_of(status);
  exited_ = true;
  if (tcgetattr(slave_, &mode_after_) < 0 && !hung_up_) fail("tcgetattr");
  bool late = !delayed_answers_.empty();
  deliver_answers(true);
  // Without line editing everything waiting can be read; bytes just written
  // are given a moment to pass the line discipline.
  termios peek = mode_after_;
  peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  peek.c_cc[VMIN] = 0;
  peek.c_cc[VTIME] = late ? 2 : 0;
  if (tcsetattr(slave_, TCSANOW, &peek) == 0) read_waiting(slave_, input_left_);
  close_fd(slave_);
  close_fd(pidfd_);
}

bool PtySession::done() const { return exited_ && !master_open_ && stdout_fd_ < 0; }

bool PtySession::pump(int timeout_ms) {
  pollfd fds[4];
  int count = 0;
  auto watch = [&](bool wanted, int fd) {
    if (!wanted) return -1;
    fds[count] = {fd, POLLIN, 0};
    return count++;
  };
  int master_at = watch(master_open_, master_);
  int stdout_at = watch(stdout_fd_ >= 0, stdout_fd_);
  int pid_at = watch(pidfd_ >= 0, pidfd_);
  int port_at = watch(port_ && port_->master_fd() >= 0 && !exited_, port_ ? port_->master_fd() : -1);
  if (count == 0) return false;
  int ready = poll(fds, static_cast<nfds_t>(count), until_next_answer(timeout_ms));
  if (ready < 0) {
    if (errno == EINTR) return true;
    fail("poll");
  }
  if (master_at >= 0 && fds[master_at].revents) {
    std::string bytes;
    bool more = read_waiting(master_, bytes);
    if (!bytes.empty()) feed(bytes.data(), bytes.size());
    if (!more) master_open_ = false;
  }
  if (stdout_at >= 0 && fds[stdout_at].revents) {
    if (!read_waiting(stdout_fd_, stdout_)) close_fd(stdout_fd_);
  }
  if (port_at >= 0 && fds[port_at].revents) port_->drain();
  deliver_answers(false);
  if (pid_at >= 0 && fds[pid_at].revents) reap();
  return true;
}

bool PtySession::wait_until(const std::function<bool()>& condition, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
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

bool PtySession::wait_exit(Millis timeout) {
  return wait_until([&] { return done(); }, timeout);
}

// A stop is reported by waitid() and announced by SIGCHLD, which a signalfd
// turns into something poll() can wait for.
bool PtySession::wait_stopped(Millis timeout) {
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &child, &previous) < 0) fail("sigprocmask");
  int signals = signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) fail("signalfd");
  auto deadline = Clock::now() + timeout;
  bool stopped = false;
  while (!exited_) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_ &&
        info.si_code == CLD_STOPPED) {
      stopped = true;
      break;
    }
    int left = millis_left(deadline);
    if (left == 0) break;
    // The child's output and its end are followed as in every other wait.
    pollfd fds[3] = {{signals, POLLIN, 0}, {master_open_ ? master_ : -1, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    if (poll(fds, 3, left) < 0 && errno != EINTR) fail("poll");
    signalfd_siginfo drained;
    while (read(signals, &drained, sizeof drained) > 0) {
    }
    if (fds[1].revents || fds[2].revents) pump(0);
  }
  close(signals);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return stopped;
}

void PtySession::write_as_another_program(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(slave_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write to the terminal");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// ---- headless runs

HeadlessResult run_headless(const Launch& setup, Millis timeout, SerialPty* port) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) < 0 || pipe2(err_pipe, O_CLOEXEC) < 0) fail("pipe2");
  set_flags(out_pipe[0], true);
  set_flags(err_pipe[0], true);

  ExecArgs exec_args(setup);
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    child_exec_prepare();
    child_redirect_stdin(setup.stdin_path.empty() ? "/dev/null" : setup.stdin_path);
    if (dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) child_fail("dup2");
    child_exec(setup, exec_args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  int pidfd = open_pidfd(pid);

  HeadlessResult result;
  auto deadline = Clock::now() + timeout;
  bool exited = false;
  while (!exited || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[4];
    int count = 0;
    auto watch = [&](bool wanted, int fd) {
      if (!wanted) return -1;
      fds[count] = {fd, POLLIN, 0};
      return count++;
    };
    int out_at = watch(out_fd >= 0, out_fd);
    int err_at = watch(err_fd >= 0, err_fd);
    int pid_at = watch(!exited, pidfd);
    int port_at = watch(port && port->master_fd() >= 0 && !exited, port ? port->master_fd() : -1);
    int left = millis_left(deadline);
    if (left == 0) {
      result.timed_out = !exited;
      break;
    }
    if (poll(fds, static_cast<nfds_t>(count), left) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (out_at >= 0 && fds[out_at].revents && !read_waiting(out_fd, result.out)) close_fd(out_fd);
    if (err_at >= 0 && fds[err_at].revents && !read_waiting(err_fd, result.err)) close_fd(err_fd);
    if (port_at >= 0 && fds[port_at].revents) port->drain();
    if (pid_at >= 0 && fds[pid_at].revents) exited = true;
  }
  if (result.timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code_of(status);
  close_fd(out_fd);
  close_fd(err_fd);
  close(pidfd);
  return result;
}

}  // namespace e2e
