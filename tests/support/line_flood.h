// The far end of a modem line that never stops sending: a thread writes the
// pattern over and over into the line's master side as fast as the line
// takes it, until the flood is destroyed. The master is made non-blocking
// meanwhile (other readers of it, a FakeModem or a session's watch, poll
// first).
#pragma once

#include <string>
#include <thread>

namespace dialfrag::test {

class LineFlood {
 public:
  LineFlood(int master_fd, std::string pattern);
  ~LineFlood();
  LineFlood(const LineFlood&) = delete;
  LineFlood& operator=(const LineFlood&) = delete;

 private:
  void run();

  int fd_;
  int flags_ = 0;
  std::string chunk_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace dialfrag::test
