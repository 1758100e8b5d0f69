// The POSIX host's clock: CLOCK_MONOTONIC in nanoseconds, and sleeps until a
// time of it. Every wait of the program, the serial devices' included, is
// measured on this clock; reading it is safe in a signal handler.
#pragma once

#include <time.h>

#include "platform/host.h"

namespace dialfrag {

Nanos monotonic_now();
// Sleeps until the deadline, a signal's interruption included.
void sleep_until_monotonic(Nanos deadline);
struct timespec timespec_of(Nanos ns);

}  // namespace dialfrag
