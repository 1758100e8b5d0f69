// A pseudo-terminal of 80 x 25 read back through libvterm, with one program
// on it started by the launcher (which reports the program's pid and, when it
// has ended, its resource use). Every wait polls against a deadline.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screens.h"
#include "vt_screen.h"

namespace bench {

// Monotonic nanoseconds.
int64_t now_ns();

struct ChildUsage {
  pid_t pid = -1;
  bool ended = false;
  int exit_code = -1;
  long maxrss_kb = 0;
  long utime_us = 0;
  long stime_us = 0;
};

// A program started through the launcher; fills in the usage from its report.
struct Launch {
  std::string launcher;  // path of bench_launch
  std::string dir;       // working directory
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // "NAME=value"
};

class PtyTerminal {
 public:
  // raw: the pty starts in raw mode (for a baseline program that does not set it).
  explicit PtyTerminal(bool raw = false);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts the program with the pty as its controlling terminal; returns once
  // its pid is known (false if the launcher failed).
  bool start(const Launch& launch);

  void send(std::string_view bytes);

  // Reads output until the condition holds; false at the deadline or once the
  // program has ended without it holding.
  bool wait_until(const std::function<bool()>& condition, int timeout_ms);
  // Reads output until none has come for quiet_ms.
  void wait_quiet(int quiet_ms, int timeout_ms = 5000);
  // Reads output for the given time.
  void pump_for(int ms);
  // Waits for the program's end and for all of its output.
  bool wait_end(int timeout_ms);

  const VtScreen& vt() const { return vt_; }
  std::string row_text(int row) const { return vt_.row_text(row); }
  int cursor_row() const { return vt_.cursor_row(); }
  int cursor_col() const { return vt_.cursor_col(); }
  bool cursor_visible() const { return vt_.cursor_visible(); }
  Screen screen() const { return vt_.screen(); }

  const std::string& output() const { return output_; }
  const ChildUsage& usage() const { return usage_; }
  pid_t pid() const { return usage_.pid; }

 private:
  bool pump(int timeout_ms);  // one poll round; false when nothing is left to wait for
  void feed(const char* bytes, size_t count);
  void read_report();
  bool done() const { return usage_.ended && !master_open_; }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  int report_ = -1;
  std::string report_text_;
  pid_t launcher_ = -1;
  bool master_open_ = true;
  VtScreen vt_;
  std::string output_;
  ChildUsage usage_;
};

// Runs the program through the launcher with no terminal (standard input and
// output /dev/null) and waits for it.
ChildUsage launch_headless(const Launch& launch);

// CPU time the kernel has charged to a running process, in nanoseconds (from
// /proc/PID/schedstat, else in clock ticks from /proc/PID/stat; -1 if unreadable).
int64_t cpu_ns(pid_t pid);
// Voluntary and involuntary context switches so far (-1 if unreadable).
long context_switches(pid_t pid);

}  // namespace bench
