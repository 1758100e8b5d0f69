// Programs started through the launcher (bench_launch), which reports the
// program's pid and, once it has ended, its resource use as its own parent
// measures them: on the test toolkit's pseudo-terminal, or with no terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace bench {

using dialfrag::test::Millis;
using dialfrag::test::PtySession;

struct ChildUsage {
  pid_t pid = -1;
  bool ended = false;
  int exit_code = -1;
  long maxrss_kb = 0;
  long utime_us = 0;
  long stime_us = 0;
};

// A program to start through the launcher.
struct Command {
  std::string launcher;           // path of bench_launch
  std::string dir;                // working directory
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // "NAME=value"
};

// The program on a pseudo-terminal of 80 x 25 read back through libvterm,
// the launcher being the terminal's session leader.
class LaunchedSession {
 public:
  // raw: the terminal starts in raw mode (for a baseline program that does
  // not set it). Returns once the program's pid is known (started()).
  explicit LaunchedSession(const Command& command, bool raw = false);
  ~LaunchedSession();  // kills the program if it still runs
  LaunchedSession(const LaunchedSession&) = delete;
  LaunchedSession& operator=(const LaunchedSession&) = delete;

  bool started() const { return usage_.pid > 0; }
  PtySession& terminal() { return session_; }
  const PtySession& terminal() const { return session_; }
  pid_t pid() const { return usage_.pid; }
  // Complete once the session has ended (PtySession::wait_exit).
  const ChildUsage& usage();

 private:
  // Reads the report until the pid is known, or until its end.
  void read_report(bool to_the_end, Millis timeout);

  int report_write_ = -1;  // the launcher's end, until it has it
  int report_;
  PtySession session_;
  std::string report_text_;
  ChildUsage usage_;
};

// Runs the program through the launcher with no terminal (the toolkit's
// headless run: standard input /dev/null) and waits for it.
ChildUsage launch_headless(const Command& command);

}  // namespace bench
