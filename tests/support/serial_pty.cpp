#include "support/serial_pty.h"

#include <fcntl.h>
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
  // Gives slave_mode() an answer for when the slave is no longer open.
  if (tcgetattr(slave_, &mode_) < 0) fail("tcgetattr");
}

SerialPty::~SerialPty() {
  close_fd(slave_);
  close_fd(master_);
}

// For port 1 on /dev/pts/5 this gives "DIALFRAG_COM1=/dev/pts/5".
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
    // The search covers everything received so far, so text from before the call counts, and it
    // comes before the deadline check, so a zero timeout still finds bytes already waiting.
    if (received_.find(needle) != std::string::npos) return true;
    int left = millis_left(deadline);
    if (left == 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR) fail("poll");
    // After a hang-up poll() returns at once each time, so the loop has to end here; the last
    // drain takes in what came since the previous one.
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

namespace {

// Writes at one end and reads at the other, neither blocking: a line held
// back by flow control would otherwise stop the test.
std::string transfer(int from, int to, std::string_view bytes, Millis timeout) {
  int from_flags = fcntl(from, F_GETFL);
  int to_flags = fcntl(to, F_GETFL);
  if (from_flags < 0 || to_flags < 0) fail("fcntl(F_GETFL)");
  // The flag belongs to the open terminal, not to this call, so the old flags are put back at the
  // end.
  fcntl(from, F_SETFL, from_flags | O_NONBLOCK);
  fcntl(to, F_SETFL, to_flags | O_NONBLOCK);
  std::string arrived;
  read_waiting(to, arrived);  // what came before (the modem's answers) is not counted
  arrived.clear();
  size_t sent = 0;
  auto deadline = Clock::now() + timeout;
  // Only the number of bytes is compared, not their content; at the deadline the result is
  // whatever has arrived, possibly nothing.
  while (arrived.size() < bytes.size()) {
    if (sent < bytes.size()) {
      ssize_t n = write(from, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write");
    }
    read_waiting(to, arrived);
    int left = millis_left(deadline);
    if (left == 0 || arrived.size() >= bytes.size()) break;
    pollfd fds[2] = {{to, POLLIN, 0}, {from, POLLOUT, 0}};
    // Once all is sent, the writing end is left out: it would be ready at once and turn the wait
    // into a busy loop.
    if (poll(fds, sent < bytes.size() ? 2 : 1, left) < 0 && errno != EINTR) fail("poll");
  }
  fcntl(from, F_SETFL, from_flags);
  fcntl(to, F_SETFL, to_flags);
  return arrived;
}

}  // namespace

std::string SerialPty::far_to_port(std::string_view bytes, Millis timeout) {
  return transfer(master_, slave_, bytes, timeout);
}

// Reads the master itself, so neither these bytes nor those discarded before them reach received_.
std::string SerialPty::port_to_far(std::string_view bytes, Millis timeout) {
  return transfer(slave_, master_, bytes, timeout);
}

std::string SerialPty::unread_at_port() {
  std::string unread;
  int flags = fcntl(slave_, F_GETFL);
  if (flags < 0) fail("fcntl(F_GETFL)");
  // Without this, reading an empty line would block. The read takes the bytes away, so a second
  // call returns only what came since.
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  read_waiting(slave_, unread);
  fcntl(slave_, F_SETFL, flags);
  return unread;
}

void SerialPty::stop_output() {
  if (tcflow(slave_, TCOOFF) < 0) fail("tcflow");
}

void SerialPty::close_far_end() {
  drain();
  close_fd(slave_);
  close_fd(master_);
}

void SerialPty::start_output() {
  if (tcflow(slave_, TCOON) < 0) fail("tcflow");
}

// With our own slave descriptor closed, a read of the master flushes the
// kernel's pending buffer and ends in EIO, so nothing written is missed.
const std::string& SerialPty::finish(Millis timeout) {
  if (slave_ >= 0) {
    // Has to come before the close, after which the mode can no longer be asked for.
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
