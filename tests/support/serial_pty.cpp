#include "support/serial_pty.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>

namespace dialfrag::test {

using Clock = std::chrono::steady_clock;

SerialPty::SerialPty() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) < 0) fail("openpty");
  set_flags(master_, true);
  set_flags(slave_, false);
  char name[256];
  if (ttyname_r(slave_, name, sizeof name) != 0) fail("ttyname_r");
  slave_path_ = name;
  if (tcgetattr(slave_, &mode_) < 0) fail("tcgetattr");
}

SerialPty::~SerialPty() {
  close_fd(slave_);
  close_fd(master_);
}

std::string SerialPty::env_entry(int port) const { return "DIALFRAG_COM" + std::to_string(port) + "=" + slave_path_; }

void SerialPty::drain() {
  if (master_ >= 0) read_waiting(master_, received_);
}

const std::string& SerialPty::received() {
  drain();
  return received_;
}

bool SerialPty::wait_for(std::string_view needle, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    drain();
    if (received_.find(needle) != std::string::npos) return true;
    int left = millis_left(deadline);
    if (left == 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
    if (fd.revents & (POLLHUP | POLLERR) && !(fd.revents & POLLIN)) {
      drain();
      return received_.find(needle) != std::string::npos;
    }
  }
}

termios SerialPty::slave_mode() const {
  termios mode = mode_;
  if (slave_ >= 0 && tcgetattr(slave_, &mode) < 0) fail("tcgetattr");
  return mode;
}

void SerialPty::set_slave_mode(const termios& mode) {
  if (tcsetattr(slave_, TCSANOW, &mode) < 0) fail("tcsetattr");
}

void SerialPty::stop_output() {
  if (tcflow(slave_, TCOOFF) < 0) fail("tcflow");
}

// With our own slave descriptor closed, a read of the master flushes the
// kernel's pending buffer and ends in EIO, so nothing written is missed.
const std::string& SerialPty::finish(Millis timeout) {
  if (slave_ >= 0) {
    mode_ = slave_mode();
    close_fd(slave_);
  }
  auto deadline = Clock::now() + timeout;
  while (master_ >= 0 && read_waiting(master_, received_)) {
    int left = millis_left(deadline);
    if (left == 0) break;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
  }
  return received_;
}

}  // namespace dialfrag::test
