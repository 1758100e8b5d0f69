#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace dialfrag {
namespace {

uint8_t fold(char byte) {
  auto b = static_cast<uint8_t>(byte);
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - ('a' - 'A')) : b;
}

// Without waiting: the open of a FIFO with no writer would not return.
int open_read_only(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only a plain file is read as the settings file. Opening a directory, a FIFO
// or a device read-only succeeds on POSIX, but a directory is no file, a FIFO
// may never deliver its data and a device such as /dev/zero never ends: each
// is refused as an open for reading is refused on DOS.
FileOutcome check_regular_file(int fd) {
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  } else {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return FileOutcome::ok;
  ::close(fd);
  return open_outcome(error);
}

// Looks through the current directory for a spelling of `name` in other
// letter cases; the lowest in byte order wins.
FileOutcome find_other_spelling(std::string_view name, std::string& found) {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return directory_outcome(errno);
  // A current directory that has been removed lists as empty; its link count tells.
  struct stat info;
  if (::fstat(::dirfd(dir), &info) == 0 && info.st_nlink == 0) {
    ::closedir(dir);
    return directory_outcome(ENOENT);
  }
  found.clear();
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string_view entry_name(entry->d_name);
    if (!same_name_ignoring_case(entry_name, name)) continue;
    if (entry_name == name) {
      found = entry_name;
      break;
    }
    if (found.empty() || entry_name < std::string_view(found)) found = entry_name;
  }
  ::closedir(dir);
  if (error != 0) return directory_outcome(error);
  if (found.empty()) return FileOutcome::not_found;
  return FileOutcome::ok;
}

}  // namespace

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

FileOutcome open_current_directory_file(std::string_view name, int& handle) {
  // The exact spelling first: it wins anyway, and needs no listing.
  std::string path(name);
  int fd = open_read_only(path);
  if (fd < 0 && errno == ENOENT) {
    FileOutcome found = find_other_spelling(name, path);
    if (found != FileOutcome::ok) return found;
    fd = open_read_only(path);
  }
  if (fd < 0) return open_outcome(errno);
  FileOutcome outcome = check_regular_file(fd);
  if (outcome == FileOutcome::ok) handle = fd;
  return outcome;
}

FileOutcome read_file_block(int handle, char* buffer, std::size_t size, std::size_t& count) {
  ssize_t got;
  do {
    got = ::read(handle, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return read_outcome(errno);
  count = static_cast<std::size_t>(got);
  return FileOutcome::ok;
}

FileOutcome close_file(int handle) {
  // The descriptor is released even when close reports EINTR; it is not retried.
  if (::close(handle) != 0 && errno != EINTR) return read_outcome(errno);
  return FileOutcome::ok;
}

FileOutcome open_outcome(int error_number) {
  switch (error_number) {
    case ENOENT: return FileOutcome::not_found;
    case ENOTDIR: return FileOutcome::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR: return FileOutcome::access_refused;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY: return FileOutcome::locked;
    case ENOMEM: return FileOutcome::no_memory;
    default: return FileOutcome::not_found;  // EMFILE, ENFILE and the rest
  }
}

FileOutcome directory_outcome(int error_number) {
  switch (error_number) {
    case ENOENT:  // also a current directory that has been removed
    case ENOTDIR: return FileOutcome::path_not_found;
    case ENOMEM: return FileOutcome::no_memory;
    case EMFILE:
    case ENFILE: return FileOutcome::not_found;
    default: return FileOutcome::directory_unreadable;
  }
}

FileOutcome read_outcome(int error_number) {
  switch (error_number) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
    case EDEADLK: return FileOutcome::locked;
    default: return FileOutcome::access_refused;
  }
}

}  // namespace dialfrag
