/*
 * Starts a program, waits for it and times it, and reads a process's CPU time and context switches
 * from /proc. run_program sets up the child's descriptors, spawns it, then keeps a fixed order:
 * close the child's pipe ends, start the feeding thread, read the output to its end, reap the
 * child, join the thread. The two counters are running totals, so a rate needs two readings and
 * the now_ns difference between them.
 */
#include "spawn_timing.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

namespace bench {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t cpu_ns(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  long long run = -1;
  if (std::ifstream(proc + "/schedstat") >> run) return run;
  // Without scheduler statistics: user and system time in clock ticks.
  std::ifstream in(proc + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The name in parentheses may itself hold spaces and parentheses, so fields are counted from the
  // last ')' on.
  size_t after_name = line.rfind(')');
  if (after_name == std::string::npos) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(line.c_str() + after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return -1;
  // At 100 ticks a second a tick is 10,000,000 ns, so utime 3 and stime 2 give 50,000,000.
  return static_cast<int64_t>((utime + stime) *
                              (1'000'000'000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK))));
}

long context_switches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long total = 0;
  int found = 0;
  while (std::getline(in, line)) {
    long n = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &n) == 1) {
      total += n;
      ++found;
    }
  }
  // Both lines must have been found, since half a total would pass for a real count.
  return found == 2 ? total : -1;
}

namespace {

// Writes the feed into the pipe and closes it; a reader that ends early
// ends the feeding (SIGPIPE is ignored while it runs).
void write_feed(int fd, Feed feed) {
  for (std::size_t i = 0; i < feed.times; ++i) {
    for (std::size_t at = 0; at < feed.block.size();) {
      ssize_t n = write(fd, feed.block.data() + at, feed.block.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return;
      }
      // A pipe may take only part of a block; the next write goes on from there.
      at += static_cast<std::size_t>(n);
    }
  }
  close(fd);
}

}  // namespace

Spawned run_program(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
                    bool capture, const Feed* feed) {
  dialfrag::test::CStrings argp(argv), envp(env);

  int out_pipe[2] = {-1, -1};
  if (capture && pipe2(out_pipe, O_CLOEXEC) < 0) throw std::runtime_error("pipe2 failed");
  int in_pipe[2] = {-1, -1};
  // An inherited write end would keep the program from ever seeing the end of its input, hence
  // O_CLOEXEC. The copies dup2 makes on 0 and 1 stay open.
  if (feed && pipe2(in_pipe, O_CLOEXEC) < 0) throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (capture) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  Spawned result;
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  if (feed) sigaction(SIGPIPE, &ignore, &previous);
  int64_t t0 = now_ns();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argp.data()[0], &actions, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent held this write end, the read below would never reach the end of the output.
  if (capture) close(out_pipe[1]);
  std::thread feeder;
  if (feed) {
    close(in_pipe[0]);
    // A thread feeds while this one drains the output; done in turn, both processes could block on
    // full pipes. The feed's view must stay valid until the join.
    if (rc == 0) feeder = std::thread(write_feed, in_pipe[1], *feed);
    else close(in_pipe[1]);
  }
  // A failed spawn returns the defaults: -1 for time and exit code.
  if (rc != 0) {
    if (capture) close(out_pipe[0]);
    if (feed) sigaction(SIGPIPE, &previous, nullptr);
    return result;
  }
  if (capture) {
    dialfrag::test::read_waiting(out_pipe[0], result.out);  // blocking: to the end of the output
    close(out_pipe[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (feeder.joinable()) feeder.join();
  result.wall_ns = now_ns() - t0;
  if (feed) sigaction(SIGPIPE, &previous, nullptr);
  result.exit_code = dialfrag::test::exit_code_of(status);
  return result;
}

}  // namespace bench
