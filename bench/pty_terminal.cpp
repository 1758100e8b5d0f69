/*
 * Runs one program at a time on a pseudo-terminal, or without one, and collects its output, screen
 * and resource use. The launcher is spawned with a report pipe and starts the program; pump() then
 * polls the terminal's master side and the pipe together, sending output to the emulator and
 * report lines to the usage record. The waiting methods are loops around pump(), so output is read
 * only while one of them runs. A session counts as over when the report has ended and the master
 * side has closed, in whichever order that happens.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

// Reads errno, so it has to be called before another library call can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

// Starts the launcher with its report pipe as descriptor 3.
pid_t spawn_launcher(const Launch& launch, const std::string& tty, int report_write) {
  // The launcher's arguments are the report descriptor, the terminal's path (or "-" for none) and
  // the working directory, followed by the program's own argv.
  std::vector<std::string> args = {launch.launcher, "3", tty, launch.dir};
  args.insert(args.end(), launch.argv.begin(), launch.argv.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = launch.env;
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made as descriptor 3 does not inherit close-on-exec, so it survives into the launcher
  // while the original closes.
  posix_spawn_file_actions_adddup2(&actions, report_write, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals pass through exec, so both are reset here; otherwise the program
  // would run with whatever this process had set.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, launch.launcher.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, which fail() reads.
    errno = rc;
    fail("posix_spawn " + launch.launcher);
  }
  return pid;
}

// A report pipe whose write end is not descriptor 3 (the launcher's).
void report_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) < 0) fail("pipe2");
  for (int i = 0; i < 2; ++i) {
    // Takes the lowest free descriptor from 10 up, so that neither end can be 3 and the later dup2
    // onto 3 is a real copy.
    int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
    if (moved < 0) fail("fcntl");
    close(fds[i]);
    fds[i] = moved;
  }
}

// Takes the complete lines of the launcher's report.
void parse_report(std::string& text, ChildUsage& usage) {
  // An unfinished last line stays in the text until a later read completes it. The line "end 0
  // 5120 1500 700" gives exit code 0, 5120 KB, 1500 us of user time and 700 us of system time.
  size_t end;
  while ((end = text.find('\n')) != std::string::npos) {
    std::string line = text.substr(0, end);
    text.erase(0, end + 1);
    int pid = 0, code = 0;
    long rss = 0, ut = 0, st = 0;
    if (std::sscanf(line.c_str(), "pid %d", &pid) == 1) {
      usage.pid = pid;
    } else if (std::sscanf(line.c_str(), "end %d %ld %ld %ld", &code, &rss, &ut, &st) == 4) {
      usage.ended = true;
      usage.exit_code = code;
      usage.maxrss_kb = rss;
      usage.utime_us = ut;
      usage.stime_us = st;
    }
  }
}

// Blocks until the child has ended, retrying after signals. Resetting the pid makes a second call
// do nothing.
void reap(pid_t& pid) {
  if (pid <= 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

}  // namespace

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t cpu_ns(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  long long run = -1;
  if (std::ifstream(proc + "/schedstat") >> run) return run;
  // Without scheduler statistics: user and system time in clock ticks.
  std::ifstream in(proc + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // fields are counted from the last ')'.
  size_t after_name = line.rfind(')');
  if (after_name == std::string::npos) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(line.c_str() + after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return -1;
  // At 100 ticks per second a tick is 10,000,000 ns, so 3 ticks of user and 2 of system time give
  // 50,000,000.
  return static_cast<int64_t>((utime + stime) * (1'000'000'000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK))));
}

long context_switches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  int found = 0;
  while (std::getline(in, line)) {
    long n = 0;
    // The format must match from the start of the line, so the first one does not take the
    // nonvoluntary line. A total needs both lines; with only one the result is -1.
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
      total += n;
      ++found;
    }
  }
  return found == 2 ? total : -1;
}

PtyTerminal::PtyTerminal(bool raw) {
  winsize size{};
  size.ws_row = screen_rows;
  size.ws_col = screen_cols;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) fail("openpty");
  // The launcher gets the terminal by path, not by descriptor. An inherited slave descriptor would
  // keep the master side from reporting the end of output.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  set_nonblocking(master_);
  char name[256];
  if (ttyname_r(slave_, name, sizeof name) != 0) fail("ttyname_r");
  slave_path_ = name;
  if (raw) {
    termios mode{};
    if (tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
    cfmakeraw(&mode);
    if (tcsetattr(slave_, TCSANOW, &mode) < 0) fail("tcsetattr");
  }
}

PtyTerminal::~PtyTerminal() {
  // The kill comes first because the loop and reap() below wait for the launcher to finish. Once
  // the report has ended the pid is no longer signalled, as it may belong to another process by
  // then.
  if (usage_.pid > 0 && !usage_.ended) kill(usage_.pid, SIGKILL);
  if (report_ >= 0) {
    // Let the launcher finish its report before it is reaped.
    while (!usage_.ended && pump(2000)) {
    }
    close(report_);
  }
  reap(launcher_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyTerminal::start(const Launch& launch) {
  int fds[2];
  report_pipe(fds);
  launcher_ = spawn_launcher(launch, slave_path_, fds[1]);
  // With our copy of the write end closed, the pipe reaches its end as soon as the other holders
  // have closed theirs.
  close(fds[1]);
  report_ = fds[0];
  set_nonblocking(report_);
  int64_t deadline = now_ns() + 10'000'000'000;
  while (usage_.pid < 0 && report_ >= 0 && now_ns() < deadline) pump(100);
  // The program holds the terminal now; without our slave descriptor the
  // master reports the end of its output once the program has closed it.
  close(slave_);
  slave_ = -1;
  return usage_.pid > 0;
}

void PtyTerminal::send(std::string_view bytes) {
  // The master is non-blocking: a full buffer gives EAGAIN, and the rest is tried again after at
  // most 100 ms of waiting for room. Any other error except EINTR drops the rest.
  while (!bytes.empty() && master_open_) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void PtyTerminal::feed(const char* bytes, size_t count) {
  // The raw bytes are kept as well as the screen, since wait_quiet() detects new output by the
  // size of this string.
  output_.append(bytes, count);
  vt_.feed({bytes, count});
  // The emulator's answers to the program's queries go back as a terminal's would.
  std::string answers = vt_.take_answers();
  if (!answers.empty()) send(answers);
}

void PtyTerminal::read_report() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(report_, buffer, sizeof buffer);
    if (n > 0) {
      report_text_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // EAGAIN means the pipe is empty but still open, while end of file or another error closes it.
    // Parsing follows the loop in both cases, so lines that arrive together with the end are still
    // taken.
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && errno == EAGAIN) break;
    close(report_);
    report_ = -1;
    usage_.ended = true;  // the launcher is gone, whatever it managed to say
    break;
  }
  parse_report(report_text_, usage_);
}

// A timeout or an interrupted poll also returns true, so callers must check their own deadline.
// The two positions stay -1 for a descriptor that is already closed.
bool PtyTerminal::pump(int timeout_ms) {
  pollfd fds[2];
  int count = 0;
  int master_at = -1, report_at = -1;
  if (master_open_) {
    fds[count] = {master_, POLLIN, 0};
    master_at = count++;
  }
  if (report_ >= 0) {
    fds[count] = {report_, POLLIN, 0};
    report_at = count++;
  }
  if (count == 0) return false;
  int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return true;
    fail("poll");
  }
  // Tests for any event, not just POLLIN, because a hangup arrives as POLLHUP and has to reach the
  // read that notices it.
  if (master_at >= 0 && fds[master_at].revents) {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        feed(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      master_open_ = false;  // EIO: every holder of the slave side has closed it
      break;
    }
  }
  if (report_at >= 0 && fds[report_at].revents) read_report();
  return true;
}

bool PtyTerminal::wait_until(const std::function<bool()>& condition, int timeout_ms) {
  int64_t deadline = now_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  for (;;) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    if (condition()) return true;
    if (done()) return false;
    int64_t left = deadline - now_ns();
    if (left <= 0) return false;
    // Rounds up to whole milliseconds: with 0.4 ms left, poll gets 1 rather than 0, which would
    // spin until the deadline.
    if (!pump(static_cast<int>((left + 999'999) / 1'000'000))) return condition();
  }
}

void PtyTerminal::wait_quiet(int quiet_ms, int timeout_ms) {
  int64_t deadline = now_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
  for (;;) {
    size_t before = output_.size();
    // New output starts a new quiet period: with 30 ms, a byte after 20 ms moves the end to about
    // 50 ms. The deadline is checked only after output, so the wait can overrun it by up to one
    // quiet period.
    int64_t quiet_end = now_ns() + static_cast<int64_t>(quiet_ms) * 1'000'000;
    while (output_.size() == before && !done()) {
      int64_t left = quiet_end - now_ns();
      if (left <= 0) return;
      if (!pump(static_cast<int>((left + 999'999) / 1'000'000))) return;
    }
    if (done() || now_ns() >= deadline) return;
  }
}

void PtyTerminal::pump_for(int ms) {
  int64_t end = now_ns() + static_cast<int64_t>(ms) * 1'000'000;
  for (int64_t left; (left = end - now_ns()) > 0;)
    if (!pump(static_cast<int>((left + 999'999) / 1'000'000))) break;
}

bool PtyTerminal::wait_end(int timeout_ms) {
  return wait_until([this] { return done(); }, timeout_ms);
}

ChildUsage launch_headless(const Launch& launch) {
  int fds[2];
  report_pipe(fds);
  pid_t launcher = spawn_launcher(launch, "-", fds[1]);
  // The blocking reads below end only at end of file, which would not come while this process held
  // the write end.
  close(fds[1]);
  std::string text;
  char buffer[256];
  ChildUsage usage;
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  reap(launcher);
  parse_report(text, usage);
  return usage;
}

}  // namespace bench
