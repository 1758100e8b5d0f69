#include "support/line_flood.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/process.h"

namespace dialfrag::test {

LineFlood::LineFlood(int master_fd, std::string pattern) : fd_(master_fd) {
  // Writes of a few KB, as a fast line delivers them.
  while (chunk_.size() < 4096) chunk_ += pattern;
  flags_ = fcntl(fd_, F_GETFL);
  fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  if (pipe2(stop_, O_CLOEXEC) < 0) fail("pipe2");
  thread_ = std::thread([this] { run(); });
}

LineFlood::~LineFlood() {
  (void)!write(stop_[1], "x", 1);
  thread_.join();
  close(stop_[0]);
  close(stop_[1]);
  fcntl(fd_, F_SETFL, flags_);
}

void LineFlood::run() {
  std::size_t at = 0;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR))) return;
    if (!(fds[0].revents & POLLOUT)) continue;
    ssize_t n = write(fd_, chunk_.data() + at, chunk_.size() - at);
    if (n > 0) at = (at + static_cast<std::size_t>(n)) % chunk_.size();
  }
}

}  // namespace dialfrag::test
