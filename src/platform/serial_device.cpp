#include "platform/serial_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/signals.h"

namespace dialfrag {
namespace {

using Status = DeviceWrite::Status;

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

bool under_dev(const char* resolved) {
  return std::strncmp(resolved, "/dev", 4) == 0 && (!resolved[4] || resolved[4] == '/');
}

// The directory part of a path and its last name.
void split_path(const std::string& path, std::string& directory, std::string& name) {
  std::size_t slash = path.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the directory of a missing path resolves under /dev.
bool directory_under_dev(const std::string& path) {
  std::string directory, name;
  split_path(path, directory, name);
  char* resolved = ::realpath(directory.c_str(), nullptr);
  bool dev = resolved && under_dev(resolved);
  std::free(resolved);
  return dev;
}

constexpr int write_flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// A missing path made a plain file, only where that is safe: never through
// a link (one that points nowhere stays so), never where the directory
// resolves under /dev, where the missing file is an unplugged device and a
// file in its place would take the commands silently. -1 with errno set,
// and the result told why, when it is not made.
int create_transcript(const std::string& path, DeviceWrite& result) {
  struct stat link;
  if (::lstat(path.c_str(), &link) == 0) {
    result.dangling = S_ISLNK(link.st_mode);
    errno = ENOENT;
    return -1;
  }
  std::string directory, name;
  split_path(path, directory, name);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return -1;
  }
  char* resolved = ::realpath(directory.c_str(), nullptr);
  if (!resolved) return -1;
  if (under_dev(resolved)) {
    std::free(resolved);
    result.names_device = true;
    errno = ENOENT;
    return -1;
  }
  int dir = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::free(resolved);
  if (dir < 0) return -1;
  // O_EXCL: a link put in its place meanwhile is not followed.
  int fd = ::openat(dir, name.c_str(), write_flags | O_CREAT | O_EXCL, 0644);
  int error = errno;
  ::close(dir);
  errno = error;
  return fd;
}

std::string read_small_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return out;
  char buffer[128];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) out.assign(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The process id a lock file holds: ten characters and a newline (or, in
// the oldest form, four binary bytes); 0 when there is none or it cannot be read.
pid_t lock_file_pid(const std::string& file) {
  std::string content = read_small_file(file);
  if (content.size() == 4 && (content[3] == 0 || content[0] == 0)) {
    int32_t binary = 0;
    std::memcpy(&binary, content.data(), 4);
    return binary;
  }
  long pid = std::strtol(content.c_str(), nullptr, 10);
  return pid > 0 && pid < 1L << 30 ? static_cast<pid_t>(pid) : 0;
}

// The lock directories that exist, each once (/var/lock is often a link to /run/lock).
std::vector<std::string> distinct_directories(const std::vector<std::string>& directories) {
  std::vector<std::string> out;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (const std::string& directory : directories) {
    struct stat info;
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    out.push_back(directory);
  }
  return out;
}

// The process that holds a flock on the file (by /proc/locks), 0 when not known.
pid_t flock_holder(const struct stat& file) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return 0;
  pid_t holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, locks)) {
    char kind[16], mode[16], access[16];
    int pid = 0;
    unsigned high = 0, low = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid, &high, &low, &inode) != 7)
      continue;
    if (std::strcmp(kind, "FLOCK") == 0 && high == major(file.st_dev) && low == minor(file.st_dev) &&
        inode == file.st_ino && pid != ::getpid())
      holder = pid;
  }
  std::fclose(locks);
  return holder;
}

// The session whose controlling terminal the device is, as the processes
// tell it (/proc/PID/stat): the kernel answers TIOCGSID only for the
// caller's own. 0 when no process shows it.
pid_t session_of_terminal(dev_t device) {
  unsigned long want = (minor(device) & 0xFFu) | (major(device) << 8) | ((minor(device) & ~0xFFu) << 12);
  DIR* processes = ::opendir("/proc");
  if (!processes) return 0;
  pid_t session = 0;
  while (struct dirent* entry = ::readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string stat = read_small_file(std::string("/proc/") + entry->d_name + "/stat");
    // The name in parentheses may hold anything: the fields follow its last ')'.
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    int leader = 0;
    unsigned long terminal = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %*c %*d %*d %d %lu", &leader, &terminal) == 2 && terminal == want &&
        leader > 0) {
      session = leader;
      break;
    }
  }
  ::closedir(processes);
  return session;
}

DeviceWrite refused(DeviceWrite::Refusal refusal, pid_t holder = 0) {
  DeviceWrite result;
  result.status = DeviceWrite::not_opened;
  result.refusal = refusal;
  result.modem_line = true;
  result.device = true;
  result.holder = holder;
  if (holder > 0) result.holder_name = process_name(holder);
  return result;
}

// The device's own path, links resolved, for its lock file's name.
std::string device_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  std::string out = resolved ? resolved : path;
  std::free(resolved);
  return out;
}

void finish(SerialWriteState& state) {
  remove_lock_files(state.lock_files);
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
  state.bytes.clear();
}

// Closes a write that is done; the close's own failure counts for a write
// that had gone well.
void close_done(SerialWriteState& state, DeviceWrite& result, int& error) {
  remove_lock_files(state.lock_files);
  if (::close(state.fd) != 0 && result.status == DeviceWrite::written && errno != EINTR) {
    result.status = DeviceWrite::failed;
    error = errno;
  }
  state.fd = -1;
  state.bytes.clear();
}

// The time stopped by job control since the last look moves the deadline.
void count_stops(SerialWriteState& state) {
  Nanos stopped = signal_state.stopped_ns.load();
  state.deadline += stopped - state.stopped_seen;
  state.stopped_seen = stopped;
}

enum class Waited : uint8_t { ready, timed_out, interrupted };

// Waits for room on the line (POLLOUT), or for `until` when draining; a
// wake-up or a key, where watched, ends the wait first.
Waited wait_on_line(SerialWriteState& state, bool for_room, Nanos until) {
  struct pollfd fds[3];
  nfds_t count = 0;
  if (for_room) fds[count++] = {state.fd, POLLOUT, 0};
  int first_wake = static_cast<int>(count);
  if (state.wake_fd >= 0) fds[count++] = {state.wake_fd, POLLIN, 0};
  if (state.terminal_fd >= 0) fds[count++] = {state.terminal_fd, POLLIN, 0};
  for (;;) {
    Nanos left = until - monotonic_now();
    if (left <= 0) return for_room ? Waited::timed_out : Waited::ready;
    struct timespec wait = timespec_of(left);
    int ready = ::ppoll(fds, count, &wait, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return for_room && ready == 0 ? Waited::timed_out : Waited::ready;
    for (nfds_t i = static_cast<nfds_t>(first_wake); i < count; ++i)
      if (fds[i].revents) return Waited::interrupted;
    return Waited::ready;
  }
}

// Puts the bytes out and waits until the line has sent them, or the write
// is interrupted or held back past its deadline.
Status go_on(SerialWriteState& state, int& error) {
  while (!state.draining) {
    if (state.bytes.empty()) {
      if (!state.modem_line) return Status::written;
      state.draining = true;
      break;
    }
    ssize_t n = ::write(state.fd, state.bytes.data(), state.bytes.size());
    if (n > 0) {
      state.bytes.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) {
      error = n < 0 ? errno : EIO;
      return Status::failed;
    }
    count_stops(state);
    switch (wait_on_line(state, true, state.deadline)) {
      case Waited::interrupted: return Status::interrupted;
      case Waited::timed_out: return Status::timed_out;
      case Waited::ready: break;
    }
  }
  // There is no event for an empty output queue, so it is looked at in
  // growing steps; on a free line the first look finds it empty. The close
  // then does not sit in the driver's own drain wait.
  for (;;) {
    int queued = 0;
    if (::ioctl(state.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return Status::written;
    count_stops(state);
    Nanos now = monotonic_now();
    if (now >= state.deadline) return Status::timed_out;
    Nanos until = std::min(now + state.drain_step, state.deadline);
    state.drain_step = std::min<Nanos>(state.drain_step * 2, 50'000'000);
    if (wait_on_line(state, false, until) == Waited::interrupted) return Status::interrupted;
  }
}

DeviceWrite carry_on(SerialWriteState& state) {
  DeviceWrite result;
  result.modem_line = state.modem_line;
  result.device = state.device;
  int error = 0;
  result.status = go_on(state, error);
  if (result.status == Status::interrupted) return result;
  if (result.status == Status::timed_out) ::tcflush(state.fd, TCOFLUSH);
  close_done(state, result, error);
  if (result.status == Status::failed) {
    result.reason = std::strerror(error);
    result.disk_full = error == ENOSPC;
    // A node that opened but has no port behind it fails at its first use.
    if (state.device && refusal_of(error) == DeviceWrite::no_device) {
      result.status = DeviceWrite::not_opened;
      result.refusal = DeviceWrite::no_device;
    }
  }
  return result;
}

}  // namespace

std::string process_name(pid_t pid) {
  std::string name = read_small_file("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string lock_file_name(const std::string& device_path) {
  std::size_t slash = device_path.rfind('/');
  return "LCK.." + (slash == std::string::npos ? device_path : device_path.substr(slash + 1));
}

pid_t lock_file_holder(const std::vector<std::string>& directories, const std::string& name) {
  for (const std::string& directory : directories) {
    pid_t pid = lock_file_pid(directory + "/" + name);
    if (pid != ::getpid() && process_alive(pid)) return pid;
  }
  return 0;
}

pid_t take_lock_files(const std::vector<std::string>& directories, const std::string& name,
                      std::vector<std::string>& taken) {
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  for (const std::string& directory : distinct_directories(directories)) {
    std::string file = directory + "/" + name;
    std::string temporary = directory + "/LTMP." + std::to_string(::getpid());
    // A file of our own, new: one left at that name (by an earlier process
    // with our id) goes first, and another's is never written.
    constexpr int fresh = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), fresh, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) fd = ::open(temporary.c_str(), fresh, 0644);
    if (fd < 0) continue;  // a directory we may not write: no lock file there
    bool whole = ::write(fd, content, 11) == 11;
    ::close(fd);
    pid_t holder = 0;
    bool linked = whole && ::link(temporary.c_str(), file.c_str()) == 0;
    if (whole && !linked && errno == EEXIST) {
      pid_t pid = lock_file_pid(file);
      if (pid != ::getpid() && process_alive(pid)) {
        holder = pid;
      } else {
        // Stale (its process is gone) or ours: replaced.
        ::unlink(file.c_str());
        linked = ::link(temporary.c_str(), file.c_str()) == 0;
        if (!linked && errno == EEXIST) holder = lock_file_pid(file);
      }
    }
    ::unlink(temporary.c_str());
    if (holder != 0) {
      remove_lock_files(taken);
      return holder;
    }
    if (linked) taken.push_back(file);
  }
  return 0;
}

void remove_lock_files(std::vector<std::string>& taken) {
  for (const std::string& file : taken) {
    // Only while it is still ours.
    if (lock_file_pid(file) == ::getpid()) ::unlink(file.c_str());
  }
  taken.clear();
}

DeviceWrite modem_line_refusal(int fd, const std::string& path, const SerialSetup& setup, bool look_at_locks) {
  struct stat line;
  if (::fstat(fd, &line) != 0) return {};
  for (int own : setup.own_fds) {
    struct stat other;
    if (::fstat(own, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == line.st_rdev)
      return refused(DeviceWrite::own_terminal);
  }
  // Some session's controlling terminal: ours, a login, a shell.
  pid_t session = -1;
  if (::ioctl(fd, TIOCGSID, &session) != 0) session = session_of_terminal(line.st_rdev);
  if (session > 0)
    return session == ::getsid(0) ? refused(DeviceWrite::own_terminal)
                                  : refused(DeviceWrite::session_terminal, session);
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) return refused(DeviceWrite::busy);
  // A write takes both locks itself, and finds the holder so; a reader only looks.
  if (!look_at_locks) return {};
  if (pid_t holder = lock_file_holder(setup.lock_directories, lock_file_name(device_path(path))))
    return refused(DeviceWrite::held, holder);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? refused(DeviceWrite::held, flock_holder(line)) : DeviceWrite{};
  ::flock(fd, LOCK_UN);
  return {};
}

DeviceWrite write_serial_device(SerialWriteState& state, const SerialSetup& setup, const DeviceRequest& request,
                                std::string_view bytes) {
  abandon_serial_write(state);
  DeviceWrite result;
  const std::string& path = request.path;
  // Never wait for a carrier, never become the controlling terminal.
  int fd = ::open(path.c_str(), write_flags);
  if (fd < 0 && errno == ENOENT && request.create && !request.device_expected) fd = create_transcript(path, result);
  if (fd < 0) {
    int error = errno;
    result.status = DeviceWrite::not_opened;
    result.refusal = refusal_of(error);
    result.reason = std::strerror(error);
    struct stat node;
    if (request.device_expected && (error == ENOENT || result.refusal == DeviceWrite::no_device)) {
      result.refusal = DeviceWrite::went_away;
    } else if (error == ENXIO && ::stat(path.c_str(), &node) == 0 && S_ISFIFO(node.st_mode)) {
      result.refusal = DeviceWrite::pipe;
    } else if (error == ENOENT && !result.dangling && !result.names_device) {
      result.names_device = directory_under_dev(path);
    }
    if (result.refusal == DeviceWrite::permission) result.group = writing_group(path);
    return result;
  }
  struct stat node;
  struct termios found;
  result.device = ::fstat(fd, &node) == 0 && S_ISCHR(node.st_mode);
  result.modem_line = ::tcgetattr(fd, &found) == 0;
  if (request.device_expected && !result.device) {
    ::close(fd);
    result.status = DeviceWrite::not_opened;
    result.refusal = DeviceWrite::went_away;
    return result;
  }
  state.fd = fd;
  state.modem_line = result.modem_line;
  state.device = result.device;
  state.bytes.assign(bytes);
  state.draining = false;
  state.drain_step = 1'000'000;
  state.stopped_seen = signal_state.stopped_ns.load();
  state.deadline = monotonic_now() + setup.patience;
  state.wake_fd = request.wake ? setup.wake_fd : -1;
  state.terminal_fd = request.wake && request.watch_terminal ? setup.terminal_fd : -1;
  if (result.modem_line) {
    DeviceWrite refusal = modem_line_refusal(fd, path, setup, false);
    pid_t holder = 0;
    if (refusal.status == DeviceWrite::written) {
      // Both locks are held while the bytes go out: the lock file, then the flock.
      holder = take_lock_files(setup.lock_directories, lock_file_name(device_path(path)), state.lock_files);
      if (holder == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        refusal = refused(DeviceWrite::held, flock_holder(node));
    }
    if (holder != 0) refusal = refused(DeviceWrite::held, holder);
    if (refusal.status != DeviceWrite::written) {
      finish(state);
      return refusal;
    }
    struct termios line = modem_line_mode(found);
    if (!same_flags(line, found) && ::tcsetattr(fd, TCSANOW, &line) != 0) {
      int error = errno;
      finish(state);
      result.status = DeviceWrite::failed;
      result.reason = std::strerror(error);
      if (refusal_of(error) == DeviceWrite::no_device) {
        result.status = DeviceWrite::not_opened;
        result.refusal = DeviceWrite::no_device;
      }
      return result;
    }
  }
  return carry_on(state);
}

DeviceWrite resume_serial_write(SerialWriteState& state, int terminal_fd) {
  if (state.fd < 0) return {};
  state.terminal_fd = terminal_fd;
  return carry_on(state);
}

void abandon_serial_write(SerialWriteState& state) {
  if (state.fd < 0) return;
  // What flow control still holds back would keep the close waiting.
  if (state.modem_line) ::tcflush(state.fd, TCOFLUSH);
  finish(state);
}

}  // namespace dialfrag
