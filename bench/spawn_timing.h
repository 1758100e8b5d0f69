// Short-lived programs started directly (posix_spawn), for wall-time
// figures, and what the kernel says of a running process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Monotonic nanoseconds.
int64_t now_ns();

struct Spawned {
  int64_t wall_ns = -1;  // from the spawn to the end of the wait
  int exit_code = -1;
  std::string out;  // standard output, when captured
};

// What a pipe to standard input carries: a block, written so many times
// over, then the end.
struct Feed {
  std::string_view block;
  std::size_t times = 0;
};

// Runs argv in dir in a session of its own (no controlling terminal), with
// standard input, output and error on /dev/null, or standard output in a pipe
// when capture is set, and standard input a pipe that a thread of this
// process fills when a feed is given (the time includes the feeding).
Spawned run_program(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
                    bool capture = false, const Feed* feed = nullptr);

// CPU time the kernel has charged to a running process, in nanoseconds (from
// /proc/PID/schedstat, else in clock ticks from /proc/PID/stat; -1 if unreadable).
int64_t cpu_ns(pid_t pid);
// Voluntary and involuntary context switches so far (-1 if unreadable).
long context_switches(pid_t pid);

}  // namespace bench
