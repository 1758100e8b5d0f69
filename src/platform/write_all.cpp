#include "platform/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace dialfrag {
namespace {

// Milliseconds for poll() until the deadline (-1: none), 0 once it has passed.
int millis_until(Nanos deadline) {
  if (deadline == no_deadline) return -1;
  Nanos left = deadline - monotonic_now();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<Nanos>((left + 999'999) / 1'000'000, 60'000));
}

// The one write loop: every byte, waiting for room on a non-blocking
// descriptor until the deadline.
int write_loop(int fd, std::string_view bytes, Nanos deadline, bool (*give_up)()) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (give_up && give_up()) return EINTR;
      continue;
    }
    if (n == 0 || errno != EAGAIN) return n < 0 ? errno : EIO;
    int wait = millis_until(deadline);
    if (wait == 0) return ETIMEDOUT;
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, wait) >= 0) continue;
    if (errno != EINTR) return errno;
    // A signal while waiting for room, as one during a blocking write.
    if (give_up && give_up()) return EINTR;
  }
  return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes, bool (*give_up)()) { return write_loop(fd, bytes, no_deadline, give_up); }

int write_all_until(int fd, std::string_view bytes, Nanos deadline) { return write_loop(fd, bytes, deadline, nullptr); }

}  // namespace dialfrag
