#include "platform/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace dialfrag {
namespace {

int64_t monotonic_now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int millis_until(int64_t deadline) {
  int64_t left = deadline - monotonic_now();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((left + 999'999) / 1'000'000, 60'000));
}

void sleep_ns(int64_t ns) {
  struct timespec ts = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

enum class Outcome : uint8_t { done, timed_out, failed };

// Puts every byte into the kernel, waiting for room until the deadline.
Outcome write_all(int fd, std::string_view bytes, int64_t deadline) {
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
    if (n < 0 && errno != EAGAIN) return Outcome::failed;
    int wait = millis_until(deadline);
    if (wait == 0) return Outcome::timed_out;
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return Outcome::failed;
  }
  return Outcome::done;
}

// Waits until the device has sent what is queued, so that the close does
// not sit in the driver's own drain wait when flow control holds the line.
// There is no event for an empty output queue, so it is looked at in
// growing steps; on a free line the first look finds it empty.
Outcome wait_sent(int fd, int64_t deadline) {
  int64_t step = 1'000'000;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return Outcome::done;
    int64_t left = deadline - monotonic_now();
    if (left <= 0) return Outcome::timed_out;
    sleep_ns(std::min(step, left));
    step = std::min<int64_t>(step * 2, 50'000'000);
  }
}

// A DOS COM device neither echoes nor translates, and a modem line must not
// either: in the kernel's default mode the line echoes what the modem sends
// (its own echo of the command, its OK) back to it, the modem answers that
// again, and the loop mangles the commands for as long as the line is open.
// So the line goes raw, as cfmakeraw has it, and is left so. Its speed, data
// format and flow control (IXON, IXOFF, CRTSCTS) are the user's and stay.
// HUPCL goes too: the last close of a port with it drops DTR, and the modem
// would abandon the call it was just told to make.
struct termios modem_line_mode(struct termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return mode;
}

bool same_flags(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

Outcome write_terminal_device(int fd, const struct termios& found, std::string_view bytes, int64_t deadline) {
  struct termios line = modem_line_mode(found);
  if (!same_flags(line, found) && ::tcsetattr(fd, TCSANOW, &line) != 0) return Outcome::failed;
  Outcome outcome = write_all(fd, bytes, deadline);
  if (outcome == Outcome::done) outcome = wait_sent(fd, deadline);
  if (outcome == Outcome::timed_out) ::tcflush(fd, TCOFLUSH);
  return outcome;
}

bool under_dev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// What a user can do about a port that cannot be opened, or nothing.
std::string hint(const SerialPath& where, int error) {
  switch (error) {
    case EACCES:
    case EPERM: {
      struct stat info;
      if (::stat(where.path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && (info.st_mode & S_IWGRP)) {
        if (struct group* owner = ::getgrgid(info.st_gid)) return std::string("; join group ") + owner->gr_name;
      }
      return "; check the permissions of the path";
    }
    case ENOENT:
      if (!where.from_environment) return "; set DIALFRAG_COM" + std::string(1, where.path.back() + 1) + " to the port";
      if (under_dev(where.path)) return "; is the device plugged in?";
      return "";
    case EIO:
    case ENXIO:
    case ENODEV:
      return "; no serial port behind this device";
    case EBUSY:
      return "; another program holds the port";
    default:
      return "";
  }
}

// A missing DIALFRAG_COMn path becomes a transcript file, but never under
// /dev: there it is an unplugged adapter, and a plain file in its place would
// take the commands silently and stand where the device should appear.
bool may_create(const SerialPath& where) { return where.from_environment && !under_dev(where.path); }

std::string failure(int port, const std::string& path, std::string_view reason) {
  std::string message = "Cannot write to COM";
  message.push_back(static_cast<char>('0' + port));
  message.append(" (").append(path).append("): ").append(reason);
  return message;
}

}  // namespace

SerialPath serial_port_path(int port, char* const* environment) {
  char name[] = "DIALFRAG_COM0=";
  name[12] = static_cast<char>('0' + port);
  std::size_t length = sizeof name - 1;
  for (char* const* entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] != '\0')
      return SerialPath{std::string(*entry + length), true};
  }
  std::string device = "/dev/ttyS0";
  device.back() = static_cast<char>('0' + port - 1);
  return SerialPath{device, false};
}

SerialWrite write_serial_port(int port, const SerialPath& where, std::string_view bytes) {
  SerialWrite result;
  // Never wait for a carrier, never become the controlling terminal.
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (may_create(where)) flags |= O_CREAT;
  int fd = ::open(where.path.c_str(), flags, 0644);
  if (fd < 0) {
    int error = errno;
    result.message = failure(port, where.path, std::strerror(error) + hint(where, error));
    return result;
  }
  int64_t deadline = monotonic_now() + serial_write_timeout_ns;
  struct termios found;
  result.modem_line = ::tcgetattr(fd, &found) == 0;
  Outcome outcome = result.modem_line ? write_terminal_device(fd, found, bytes, deadline)
                                      : write_all(fd, bytes, deadline);
  int saved_errno = errno;
  if (::close(fd) != 0 && outcome == Outcome::done && errno != EINTR) {
    outcome = Outcome::failed;
    saved_errno = errno;
  }
  switch (outcome) {
    case Outcome::done:
      result.written = true;
      break;
    case Outcome::timed_out:
      result.message = failure(port, where.path,
                               "output held back for " + std::to_string(serial_write_timeout_ns / 1'000'000'000) +
                                   " seconds, abandoned");
      break;
    case Outcome::failed:
      result.message = failure(port, where.path, std::strerror(saved_errno));
      break;
  }
  return result;
}

}  // namespace dialfrag
