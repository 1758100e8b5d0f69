// Short-lived programs started directly (posix_spawn), for wall-time figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Spawned {
  int64_t wall_ns = -1;  // from the spawn to the end of the wait
  int exit_code = -1;
  std::string out;       // standard output, when captured
};

// Runs argv in dir in a session of its own (no controlling terminal), with
// standard input, output and error on /dev/null, or standard output in a pipe
// when capture is set.
Spawned run_program(const std::vector<std::string>& argv, const std::string& dir,
                    const std::vector<std::string>& env, bool capture = false);

}  // namespace bench
