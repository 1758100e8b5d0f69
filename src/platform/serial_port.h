// The serial ports COM1 to COM4 as the built-in command interpreter writes
// them: each write opens the port, puts the bytes out and closes it again, so
// that no handle is held between commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dialfrag {

// How long a write may be held back (flow control, a full buffer) before it
// is abandoned.
inline constexpr int64_t serial_write_timeout_ns = 3'000'000'000;

struct SerialPath {
  std::string path;
  bool from_environment = false;  // DIALFRAG_COMn: created as a plain file when missing, outside /dev
};

// The path of COMn (1 to 4): the value of DIALFRAG_COMn in the environment,
// or /dev/ttyS0 to /dev/ttyS3.
SerialPath serial_port_path(int port, char* const* environment);

// What a write to a port did. `modem_line` tells that the port is a terminal
// device, whether or not the bytes went out; `message` is set on failure.
struct SerialWrite {
  bool written = false;
  bool modem_line = false;
  std::string message;  // one line naming the port, the path and the reason
};

// Writes the bytes to the port. A plain file gets them appended. A terminal
// device is put in raw mode first (no echo, no translation either way, its
// speed, data format and flow control kept) and left so, with HUPCL cleared
// so that DTR stays up after the close; it gets exactly these bytes.
SerialWrite write_serial_port(int port, const SerialPath& where, std::string_view bytes);

}  // namespace dialfrag
