// Child processes and descriptors for the harnesses: deadlines for poll(),
// reading what a descriptor has waiting, the arrays exec takes, exit codes.
// Nothing here sleeps: every wait is a poll() against a deadline.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace dialfrag::test {

using Millis = std::chrono::milliseconds;

// Generous: sanitizer builds on a loaded CI machine start slowly. Runs under
// a wrapper such as valgrind scale it by DIALFRAG_E2E_TIMEOUT_SCALE.
Millis scaled_timeout(Millis base);
inline const Millis default_timeout = scaled_timeout(Millis(20000));

// Milliseconds left until the deadline, rounded up so that poll() never
// returns just before it; 0 once it has passed.
int millis_left(std::chrono::steady_clock::time_point deadline);

// Throws what failed with the reason errno gives.
[[noreturn]] void fail(const std::string& what);

// Close-on-exec, and optionally non-blocking.
void set_flags(int fd, bool nonblocking);
// Closes the descriptor if it is open and marks it closed (-1).
void close_fd(int& fd);
// Reads what is waiting on a non-blocking descriptor. Returns false at the
// end of the data (EOF, or EIO of a pty master whose other side is closed).
bool read_waiting(int fd, std::string& into);

// The exit code of a wait status; 128 + the signal for a child killed by one.
int exit_code_of(int wait_status);

// A program named without a directory is looked up in PATH, as a shell would.
std::string program_path(const std::string& name);

// Strings with the null-ended array of pointers to them that exec and
// posix_spawn take, made before a fork so that the child only makes
// async-signal-safe calls.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> strings);
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;

  char* const* data() const { return pointers_.data(); }
  const std::vector<std::string>& strings() const { return strings_; }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The descriptors one poll() round waits on for input.
class PollSet {
 public:
  // Adds the descriptor when wanted; the place to ask ready() about, or -1.
  int add(int fd, bool wanted = true);
  bool empty() const { return count_ == 0; }
  // One poll(); false when it was interrupted by a signal.
  bool wait(int timeout_ms);
  // Whether the descriptor at the place has something to say (data, an end).
  bool ready(int at) const { return at >= 0 && fds_[at].revents != 0; }

 private:
  pollfd fds_[8] = {};
  int count_ = 0;
};

}  // namespace dialfrag::test
