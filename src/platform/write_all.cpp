#include "platform/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace dialfrag {
namespace {

// Waits until the descriptor takes more, at most `millis` (-1: for ever).
int wait_writable(int fd, int millis) {
  struct pollfd p = {fd, POLLOUT, 0};
  if (::poll(&p, 1, millis) < 0 && errno != EINTR) return errno;
  return 0;
}

int millis_until(Nanos deadline) {
  Nanos left = deadline - monotonic_now();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<Nanos>((left + 999'999) / 1'000'000, 60'000));
}

}  // namespace

int write_all(int fd, std::string_view bytes, bool (*give_up)()) {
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
    if (n < 0 && errno == EAGAIN) {
      if (int error = wait_writable(fd, -1)) return error;
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

int write_all_until(int fd, std::string_view bytes, Nanos deadline) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    int wait = millis_until(deadline);
    if (wait == 0) return ETIMEDOUT;
    if (int error = wait_writable(fd, wait)) return error;
  }
  return 0;
}

}  // namespace dialfrag
