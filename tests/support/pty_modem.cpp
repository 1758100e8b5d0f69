#include "support/pty_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "support/line_modes.h"
#include "support/process.h"

namespace dialfrag::test {

FakeModem::FakeModem(const std::function<void(termios&)>& adjust) {
  termios mode = line_.slave_mode();
  kernel_default_mode(mode);
  if (adjust) adjust(mode);
  line_.set_slave_mode(mode);
  mode_before_ = line_.slave_mode();
  if (pipe2(stop_, O_CLOEXEC) < 0) fail("pipe2");
  thread_ = std::thread([this] { run(); });
}

FakeModem::~FakeModem() {
  finish(Millis(0));
  close(stop_[0]);
  close(stop_[1]);
}

const std::string& FakeModem::finish(Millis quiet) {
  if (thread_.joinable()) {
    quiet_ = quiet;
    (void)!write(stop_[1], "x", 1);
    thread_.join();
  }
  return received_;
}

void FakeModem::run() {
  bool stopping = false;
  Clock::time_point quiet_until{};
  for (;;) {
    int timeout = -1;
    if (stopping) {
      timeout = millis_left(quiet_until);
      if (timeout == 0) return;
    }
    pollfd fds[2] = {{line_.master_fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, stopping ? 1 : 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Clock::time_point now = Clock::now();
    if (!stopping && (fds[1].revents & POLLIN)) {
      stopping = true;
      quiet_until = now + quiet_;
    }
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      ssize_t n = read(line_.master_fd(), buffer, sizeof buffer);
      if (n > 0) {
        take(buffer, static_cast<size_t>(n), now);
        quiet_until = now + quiet_;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      return;
    }
  }
}

void FakeModem::take(const char* bytes, size_t count, Clock::time_point at) {
  received_.append(bytes, count);
  std::string answer(bytes, count);  // the echo
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c != '\r') {
      if (c != '\n' || !pending_.empty()) pending_.push_back(c);
      continue;
    }
    bool at_command = pending_.size() >= 2 && (pending_[0] | 0x20) == 'a' && (pending_[1] | 0x20) == 't';
    if (at_command) answer += "\r\nOK\r\n";
    commands_.push_back({pending_, at});
    pending_.clear();
  }
  // What the line cannot take now is lost, as a modem's overrun would be.
  (void)!write(line_.master_fd(), answer.data(), answer.size());
}

}  // namespace dialfrag::test
