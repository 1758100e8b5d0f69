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

// Writes the bytes to the port. A plain file gets them appended; a terminal
// device gets exactly these bytes, with output processing off for the write
// and HUPCL cleared before the close so that DTR stays up. On failure returns
// false and sets `message` to one line naming the port, the path and the
// reason.
bool write_serial_port(int port, const SerialPath& where, std::string_view bytes, std::string& message);

}  // namespace dialfrag
