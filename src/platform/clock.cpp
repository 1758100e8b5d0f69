/*
 * Converts between Nanos and timespec around the monotonic clock, which setting the wall clock
 * does not move.
 */
#include "platform/clock.h"

#include <cerrno>

namespace dialfrag {

Nanos monotonic_now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_monotonic(Nanos deadline) {
  struct timespec ts = timespec_of(deadline);
  // The deadline is absolute, so a restart after EINTR does not lengthen the sleep.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

struct timespec timespec_of(Nanos ns) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

}  // namespace dialfrag
