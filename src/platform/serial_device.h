// Serial devices on a POSIX host, for PosixHost: each write opens the device,
// puts the bytes out and closes it again, so that no handle is held between
// commands, except while a write held back by flow control is interrupted.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace dialfrag {

// What a write is judged against on this machine.
struct SerialSetup {
  Nanos patience = 3'000'000'000;
  // Where UUCP lock files live (/run/lock, /var/lock); none for no lock files.
  std::vector<std::string> lock_directories;
  int wake_fd = -1;      // readable once a wake-up came (the signals' pipe)
  int terminal_fd = -1;  // the keyboard's terminal, watched when the request asks
  // Descriptors whose terminal is the program's own (standard input and output).
  std::vector<int> own_fds = {0, 1};
};

// A write in progress: open between an interruption and its resumption.
struct SerialWriteState {
  int fd = -1;
  std::string bytes;  // what is still to be put out
  bool draining = false;
  bool modem_line = false;
  bool device = false;
  Nanos deadline = 0;
  Nanos stopped_seen = 0;  // time stopped by job control, as last seen
  Nanos drain_step = 0;
  int wake_fd = -1;
  int terminal_fd = -1;
  std::vector<std::string> lock_files;  // ours, removed once the write is done
};

// What Host::write_serial_device does, on POSIX.
DeviceWrite write_serial_device(SerialWriteState& state, const SerialSetup& setup, const DeviceRequest& request,
                                std::string_view bytes);
// Goes on with an interrupted write, watching the terminal (or not, -1) from now on.
DeviceWrite resume_serial_write(SerialWriteState& state, int terminal_fd);
void abandon_serial_write(SerialWriteState& state);

// Whether the open terminal `fd` (at `path`) may be used as a modem line: a
// refusal (own_terminal, session_terminal, busy, or held when
// `look_at_locks`) or written when it may. Nothing is changed on it.
DeviceWrite modem_line_refusal(int fd, const std::string& path, const SerialSetup& setup, bool look_at_locks);

// UUCP lock files: "LCK.." and the device's file name, in each directory,
// holding the owner's process id as ten characters and a newline.
std::string lock_file_name(const std::string& device_path);
// The live process other than this one that a lock file names; 0 when none.
pid_t lock_file_holder(const std::vector<std::string>& directories, const std::string& name);
// Takes the lock in every directory that can be written, atomically (a
// temporary file linked into place), replacing stale ones (their process is
// gone) and our own. Returns the holder when another live process has it
// (then nothing is kept); `taken` gets the files made. A directory that
// cannot be written is passed over.
pid_t take_lock_files(const std::vector<std::string>& directories, const std::string& name,
                      std::vector<std::string>& taken);
void remove_lock_files(std::vector<std::string>& taken);

// The name of a process (its comm), "" when not known.
std::string process_name(pid_t pid);

}  // namespace dialfrag
