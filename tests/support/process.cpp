/*
 * Supplies the waiting, reading and launching steps that the session classes build their event
 * loops from. A caller fixes one deadline, turns it into a poll() timeout with millis_left()
 * before each round, waits through a PollSet and empties the ready descriptors with
 * read_waiting(). Failed system calls become exceptions through fail(), which reads errno, so no
 * other call may come between the failure and it.
 */
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace dialfrag::test {

Millis scaled_timeout(Millis base) {
  const char* scale = std::getenv("DIALFRAG_E2E_TIMEOUT_SCALE");
  // atoi() gives 0 for text without a number and max() lifts that to 1: "3" turns 20000 ms into
  // 60000, "x" leaves 20000.
  int factor = scale ? std::atoi(scale) : 1;
  return base * std::max(factor, 1);
}

int millis_left(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<Millis>(left).count());
}

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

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

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    // min() turns "no further colon" into the end of the list. For "/a:/b" the entries are cut at
    // 0 to 2 and 3 to 5, then start is 6 and the loop ends.
    size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

CStrings::CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
  // The pointers lead into strings_ itself, so they are taken only after it is filled, and
  // strings_ must not change afterwards.
  for (auto& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

int PollSet::add(int fd, bool wanted) {
  if (!wanted) return -1;
  if (count_ == static_cast<int>(std::size(fds_))) throw std::logic_error("PollSet: too many descriptors");
  fds_[count_] = {fd, POLLIN, 0};
  return count_++;
}

bool PollSet::wait(int timeout_ms) {
  if (poll(fds_, static_cast<nfds_t>(count_), timeout_ms) >= 0) return true;
  if (errno != EINTR) fail("poll");
  return false;
}

}  // namespace dialfrag::test
