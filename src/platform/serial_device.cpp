#include "platform/serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/write_all.h"

namespace dialfrag {
namespace {

using Status = DeviceWrite::Status;

// Puts every byte into the kernel, waiting for room until the deadline.
Status write_bytes(int fd, std::string_view bytes, Nanos deadline, int& error) {
  error = write_all_until(fd, bytes, deadline);
  if (error == 0) return Status::written;
  return error == ETIMEDOUT ? Status::timed_out : Status::failed;
}

// Waits until the device has sent what is queued, so that the close does
// not sit in the driver's own drain wait when flow control holds the line.
// There is no event for an empty output queue, so it is looked at in
// growing steps; on a free line the first look finds it empty.
Status wait_sent(int fd, Nanos deadline) {
  Nanos step = 1'000'000;
  for (;;) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return Status::written;
    Nanos now = monotonic_now();
    Nanos left = deadline - now;
    if (left <= 0) return Status::timed_out;
    sleep_until_monotonic(now + std::min(step, left));
    step = std::min<Nanos>(step * 2, 50'000'000);
  }
}

// A DOS COM device neither echoes nor translates, and a modem line must not
// either: in the kernel's default mode the line echoes what the modem sends
// (its own echo of the command, its OK) back to it, the modem answers that
// again, and the loop mangles the commands for as long as the line is open.
// So the line goes raw, as cfmakeraw has it, and is left so. Software flow
// control (IXON, IXOFF, IXANY) goes as well: the game sends binary data, in
// which 0x11 and 0x13 are bytes like any other, and a DOS COM port has none.
// Its speed, data format and hardware flow control (CRTSCTS) are the user's
// and stay. HUPCL goes too: the last close of a port with it drops DTR, and
// the modem would abandon the call it was just told to make.
struct termios modem_line_mode(struct termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                         IXANY);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return mode;
}

bool same_flags(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

Status write_terminal_device(int fd, const struct termios& found, std::string_view bytes, Nanos deadline, int& error) {
  struct termios line = modem_line_mode(found);
  if (!same_flags(line, found) && ::tcsetattr(fd, TCSANOW, &line) != 0) {
    error = errno;
    return Status::failed;
  }
  Status outcome = write_bytes(fd, bytes, deadline, error);
  if (outcome == Status::written) outcome = wait_sent(fd, deadline);
  if (outcome == Status::timed_out) ::tcflush(fd, TCOFLUSH);
  return outcome;
}

DeviceWrite::Refusal refusal_of(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return DeviceWrite::permission;
    case ENOENT: return DeviceWrite::missing;
    case EIO:
    case ENXIO:
    case ENODEV: return DeviceWrite::no_device;
    case EBUSY: return DeviceWrite::busy;
    default: return DeviceWrite::other;
  }
}

// The group that may write the device at `path`, if it is a device that
// lets its group write it.
std::string writing_group(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && (info.st_mode & S_IWGRP)) {
    if (struct group* owner = ::getgrgid(info.st_gid)) return owner->gr_name;
  }
  return "";
}

}  // namespace

DeviceWrite write_serial_device(const std::string& path, bool create, std::string_view bytes, Nanos patience) {
  DeviceWrite result;
  // Never wait for a carrier, never become the controlling terminal.
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    int error = errno;
    result.status = DeviceWrite::not_opened;
    result.refusal = refusal_of(error);
    result.reason = std::strerror(error);
    if (result.refusal == DeviceWrite::permission) result.group = writing_group(path);
    return result;
  }
  Nanos deadline = monotonic_now() + patience;
  struct termios found;
  result.modem_line = ::tcgetattr(fd, &found) == 0;
  int error = 0;
  result.status = result.modem_line ? write_terminal_device(fd, found, bytes, deadline, error)
                                    : write_bytes(fd, bytes, deadline, error);
  if (::close(fd) != 0 && result.status == DeviceWrite::written && errno != EINTR) {
    result.status = DeviceWrite::failed;
    error = errno;
  }
  if (result.status == DeviceWrite::failed) {
    result.reason = std::strerror(error);
    result.disk_full = error == ENOSPC;
  }
  return result;
}

}  // namespace dialfrag
