// The POSIX host's clock against the system's own: readings only go
// forward, and a sleep until a time of it lasts until then.
#include <gtest/gtest.h>

#include <time.h>

#include "platform/clock.h"

namespace dialfrag {
namespace {

Nanos system_monotonic() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TEST(Clock, ReadsTheMonotonicClock) {
  for (int i = 0; i < 20; ++i) {
    const Nanos before = system_monotonic();
    const Nanos now = monotonic_now();
    const Nanos after = system_monotonic();
    ASSERT_LE(before, now);
    ASSERT_LE(now, after);
  }
}

TEST(Clock, SleepsUntilTheDeadline) {
  const Nanos start = monotonic_now();
  const Nanos deadline = start + 3'000'000;
  sleep_until_monotonic(deadline);
  const Nanos end = monotonic_now();
  EXPECT_GE(end, deadline);
  EXPECT_LT(end - start, 2'000'000'000) << "generous: a loaded machine";
  const struct timespec ts = timespec_of(1'234'567'891);
  EXPECT_EQ(ts.tv_sec, 1);
  EXPECT_EQ(ts.tv_nsec, 234'567'891);
}

}  // namespace
}  // namespace dialfrag
