#include "launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace bench {
namespace {

using dialfrag::test::close_fd;
using dialfrag::test::exit_code_of;
using dialfrag::test::fail;
using dialfrag::test::Launch;

// A report pipe whose write end is not descriptor 3 (the launcher's).
int report_pipe(int& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) fail("pipe2");
  for (int& fd : fds) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (moved < 0) fail("fcntl");
    close(fd);
    fd = moved;
  }
  write_end = fds[1];
  return fds[0];
}

// Takes the complete lines of the launcher's report.
void parse_report(std::string& text, ChildUsage& usage) {
  size_t end;
  while ((end = text.find('\n')) != std::string::npos) {
    std::string line = text.substr(0, end);
    text.erase(0, end + 1);
    int pid = 0, status = 0;
    long rss = 0, ut = 0, st = 0;
    if (std::sscanf(line.c_str(), "pid %d", &pid) == 1) {
      usage.pid = pid;
    } else if (std::sscanf(line.c_str(), "end %d %ld %ld %ld", &status, &rss, &ut, &st) == 4) {
      usage.ended = true;
      usage.exit_code = exit_code_of(status);
      usage.maxrss_kb = rss;
      usage.utime_us = ut;
      usage.stime_us = st;
    }
  }
}

// The program behind the launcher, which reports through its descriptor 3.
Launch through_launcher(const Command& command, int report_write) {
  Launch setup;
  setup.prefix = {command.launcher};
  setup.binary = command.argv.at(0);
  setup.args.assign(command.argv.begin() + 1, command.argv.end());
  setup.cwd = command.dir;
  setup.env = command.env;
  setup.descriptor_3 = report_write;
  return setup;
}

// On the session's terminal, of which the launcher is the session leader.
Launch session_launch(const Command& command, bool raw, int report_write) {
  Launch setup = through_launcher(command, report_write);
  if (raw) setup.adjust_mode = [](termios& mode) { cfmakeraw(&mode); };
  return setup;
}

}  // namespace

LaunchedSession::LaunchedSession(const Command& command, bool raw)
    : report_(report_pipe(report_write_)), session_(session_launch(command, raw, report_write_)) {
  close_fd(report_write_);
  dialfrag::test::set_flags(report_, true);
  read_report(false, Millis(10000));
}

LaunchedSession::~LaunchedSession() {
  if (usage_.pid > 0 && !usage_.ended) {
    kill(usage_.pid, SIGKILL);
    // The launcher reports the end and ends in turn.
    session_.wait_exit(Millis(2000));
  }
  close_fd(report_);
}

const ChildUsage& LaunchedSession::usage() {
  if (session_.exited()) read_report(true, Millis(2000));
  return usage_;
}

void LaunchedSession::read_report(bool to_the_end, Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (report_ >= 0 && !(to_the_end ? usage_.ended : usage_.pid > 0)) {
    pollfd fd{report_, POLLIN, 0};
    int left = dialfrag::test::millis_left(deadline);
    if (left == 0) break;
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
    if (!dialfrag::test::read_waiting(report_, report_text_)) {
      close_fd(report_);
      usage_.ended = true;  // the launcher is gone, whatever it managed to say
    }
    parse_report(report_text_, usage_);
  }
}

ChildUsage launch_headless(const Command& command) {
  int report_write = -1;
  int report = report_pipe(report_write);
  dialfrag::test::run_headless(through_launcher(command, report_write));
  close_fd(report_write);
  // The launcher has ended: a blocking read takes its whole report.
  std::string text;
  dialfrag::test::read_waiting(report, text);
  close_fd(report);
  ChildUsage usage;
  parse_report(text, usage);
  return usage;
}

}  // namespace bench
