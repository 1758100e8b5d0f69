// Every write loop of the POSIX host: all of the bytes go out, or the loop
// says why not.
#pragma once

#include <string_view>

#include "platform/host.h"

namespace dialfrag {

// Writes every byte to the descriptor, waiting for room when it is
// non-blocking. Returns 0 once all went out, or the errno of the failure.
// An interrupted write goes on, unless `give_up` says to stop (EINTR).
int write_all(int fd, std::string_view bytes, bool (*give_up)() = nullptr);

// The same, with a bounded patience: ETIMEDOUT once the deadline has passed
// with bytes still held back. Safe in a signal handler.
int write_all_until(int fd, std::string_view bytes, Nanos deadline);

}  // namespace dialfrag
