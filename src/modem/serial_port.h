// The serial ports COM1 to COM4 as the built-in command interpreter writes
// them: which path each port is, and the one-line message when a write
// fails. The device itself is written through the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "runtime/errors.h"

namespace dialfrag {

struct SerialPath {
  std::string path;
  bool from_environment = false;  // DIALFRAG_COMn: created as a plain file when missing, outside /dev
  bool empty = false;             // DIALFRAG_COMn is set but empty: no path at all, never the default
};

// What a port was at its first command that reached it, for the rest of the run.
enum class PortKind : uint8_t { unknown, plain, device };

// How a write is made: what the port was found to be, and what the program
// does when flow control holds the bytes back and a wake-up or a key comes
// meanwhile. `wait_step` sees to them (keys kept, a signal carried out, a
// resize drawn) and says whether a key is to end the wait again; without
// it the write is not interrupted.
struct PortWriteContext {
  PortKind kind = PortKind::unknown;
  bool watch_terminal = false;
  std::function<bool()> wait_step;
};

// A path as messages show it: control bytes and bytes over 126 as '?'.
std::string shown_path(std::string_view path);

// "COM1" to "COM4".
std::string port_name(int port);

// The path of COMn (1 to 4): the value of DIALFRAG_COMn in the environment,
// or /dev/ttyS0 to /dev/ttyS3 when it is not set.
SerialPath serial_port_path(int port, char* const* environment);

// What a write to a port did. `modem_line` tells that the port is a terminal
// device, whether or not the bytes went out; on failure the rest says why.
struct SerialWrite {
  bool written = false;
  bool modem_line = false;
  bool device = false;  // a character device, a modem line among them
  std::string message;  // one line naming the port, the path and the reason
  std::string status;   // the same for row 25: the port, the reason and the fix first, the path last
  std::string why;      // for the ending's line: the path and the reason, short
  ErrorKind kind = ErrorKind::device_io_error;  // the failure in the program's own terms
};

// Writes the bytes to the port through the host (Host::write_serial_device
// says what a device gets). A missing DIALFRAG_COMn path outside /dev is
// made a plain file, which gets the bytes appended, unless the port was a
// device: then it went away.
SerialWrite write_serial_port(int port, const SerialPath& where, std::string_view bytes,
                              const PortWriteContext& context = {});

}  // namespace dialfrag
