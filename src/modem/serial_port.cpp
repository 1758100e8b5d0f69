#include "modem/serial_port.h"

#include <cstring>

namespace dialfrag {
namespace {

bool under_dev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// What a user can do about a port that cannot be opened, or nothing.
std::string hint(int port, const SerialPath& where, const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::permission:
      if (!write.group.empty()) return "; join group " + write.group;
      return "; check the permissions of the path";
    case DeviceWrite::missing:
      if (!where.from_environment)
        return "; set DIALFRAG_COM" + std::string(1, static_cast<char>('0' + port)) + " to the port";
      if (under_dev(where.path)) return "; is the device plugged in?";
      return "";
    case DeviceWrite::no_device: return "; no serial port behind this device";
    case DeviceWrite::busy: return "; another program holds the port";
    case DeviceWrite::other: return "";
  }
  return "";
}

// A missing DIALFRAG_COMn path becomes a transcript file, but never under
// /dev: there it is an unplugged adapter, and a plain file in its place would
// take the commands silently and stand where the device should appear.
bool may_create(const SerialPath& where) { return where.from_environment && !under_dev(where.path); }

std::string failure(int port, const std::string& path, std::string_view reason) {
  std::string message = "Cannot write to " + port_name(port);
  message.append(" (").append(path).append("): ").append(reason);
  return message;
}

// Row 25 has room for one row: what failed and why, then the fix, then the
// path, which may be long.
std::string status_of(int port, const std::string& path, std::string_view reason) {
  std::string status = port_name(port) + ": ";
  status.append(reason).append(" (").append(path).append(")");
  return status;
}

// The system's reason as a clause of a sentence.
std::string clause(std::string reason) {
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

// What kept the port from being opened, short, for the ending's line.
std::string refused_why(const SerialPath& where, const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::permission: return "permission denied";
    case DeviceWrite::missing: return under_dev(where.path) ? "no such device" : "no such file or directory";
    case DeviceWrite::no_device: return "no serial port behind it";
    case DeviceWrite::busy: return "in use by another program";
    case DeviceWrite::other: return clause(write.reason);
  }
  return clause(write.reason);
}

ErrorKind refused_kind(const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::permission: return ErrorKind::permission_denied;
    case DeviceWrite::missing:
    case DeviceWrite::no_device:
    case DeviceWrite::busy: return ErrorKind::device_unavailable;
    case DeviceWrite::other: return ErrorKind::device_io_error;
  }
  return ErrorKind::device_io_error;
}

}  // namespace

std::string port_name(int port) { return "COM" + std::string(1, static_cast<char>('0' + port)); }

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
  DeviceWrite write = host().write_serial_device(where.path, may_create(where), bytes);
  SerialWrite result;
  result.modem_line = write.modem_line;
  std::string reason;
  switch (write.status) {
    case DeviceWrite::written: result.written = true; return result;
    case DeviceWrite::not_opened:
      reason = write.reason + hint(port, where, write);
      result.why = refused_why(where, write);
      result.kind = refused_kind(write);
      break;
    case DeviceWrite::timed_out:
      reason = "output held back for " + std::to_string(host().serial_write_patience() / 1'000'000'000) +
               " seconds, abandoned";
      result.why = "output held back, abandoned";
      result.kind = ErrorKind::device_io_error;
      break;
    case DeviceWrite::failed:
      reason = write.reason;
      result.why = clause(write.reason);
      result.kind = write.disk_full ? ErrorKind::disk_full : ErrorKind::device_io_error;
      break;
  }
  result.message = failure(port, where.path, reason);
  result.status = status_of(port, where.path, reason);
  result.why = where.path + ": " + result.why;
  return result;
}

}  // namespace dialfrag
