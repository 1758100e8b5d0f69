#include "modem/serial_port.h"

#include <cstring>

namespace dialfrag {
namespace {

bool under_dev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

std::string variable_of(int port) { return "DIALFRAG_COM" + std::string(1, static_cast<char>('0' + port)); }

// Who holds a port: "minicom (process 1234)", "process 1234", or "another program".
std::string holder_of(const DeviceWrite& write) {
  if (write.holder <= 0) return "another program";
  std::string process = "process " + std::to_string(write.holder);
  if (write.holder_name.empty()) return process;
  return shown_path(write.holder_name) + " (" + process + ")";
}

// A refusal that is not a failure of the system: the whole reason, in the
// program's words; "" for the others.
std::string own_reason(const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::went_away: return "the device went away since the first command";
    case DeviceWrite::pipe: return "a pipe, not a serial port";
    case DeviceWrite::own_terminal: return "the program's own terminal, not a modem line";
    case DeviceWrite::session_terminal: return "the terminal of " + holder_of(write) + ", not a modem line";
    case DeviceWrite::held: return "in use by " + holder_of(write);
    case DeviceWrite::busy: return "in use by another program (exclusive mode)";
    default: return "";
  }
}

// What a user can do about a port that cannot be opened, or nothing.
std::string hint(int port, const SerialPath& where, const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::permission:
      if (!write.group.empty()) return "; join group " + write.group;
      return "; check the permissions of the path";
    case DeviceWrite::missing:
      if (!where.from_environment) return "; set " + variable_of(port) + " to the port";
      if (write.dangling) return "; a link to nothing, not created";
      if (write.names_device || under_dev(where.path)) return "; is the device plugged in?";
      return "";
    case DeviceWrite::no_device: return "; no serial port behind this device";
    default: return "";
  }
}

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
    case DeviceWrite::missing:
      return write.names_device || under_dev(where.path) ? "no such device" : "no such file or directory";
    case DeviceWrite::no_device: return "no serial port behind it";
    case DeviceWrite::went_away: return "the device went away";
    case DeviceWrite::pipe: return "a pipe, not a serial port";
    case DeviceWrite::own_terminal: return "the program's own terminal";
    case DeviceWrite::session_terminal: return "the terminal of " + holder_of(write);
    case DeviceWrite::held: return "in use by " + holder_of(write);
    case DeviceWrite::busy: return "in use by another program";
    case DeviceWrite::other: return clause(write.reason);
  }
  return clause(write.reason);
}

ErrorKind refused_kind(const DeviceWrite& write) {
  switch (write.refusal) {
    case DeviceWrite::permission: return ErrorKind::permission_denied;
    case DeviceWrite::other: return ErrorKind::device_io_error;
    default: return ErrorKind::device_unavailable;
  }
}

// The write through the host, with its interruptions seen to in between.
DeviceWrite write_through_host(const SerialPath& where, std::string_view bytes, const PortWriteContext& context) {
  DeviceRequest request;
  request.path = where.path;
  request.device_expected = context.kind == PortKind::device;
  request.create = where.from_environment && !request.device_expected;
  request.wake = static_cast<bool>(context.wait_step);
  request.watch_terminal = context.watch_terminal;
  DeviceWrite write = host().write_serial_device(request, bytes);
  if (write.status != DeviceWrite::interrupted) return write;
  // An ending from the wait step (a signal) drops what is still held back.
  struct Abandon {
    bool armed = true;
    ~Abandon() {
      if (armed) host().abandon_serial_write();
    }
  } abandon;
  while (write.status == DeviceWrite::interrupted) {
    bool watch_terminal = context.wait_step();
    write = host().resume_serial_write(watch_terminal);
  }
  abandon.armed = false;
  return write;
}

}  // namespace

std::string shown_path(std::string_view path) {
  std::string shown(path);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return shown;
}

std::string port_name(int port) { return "COM" + std::string(1, static_cast<char>('0' + port)); }

SerialPath serial_port_path(int port, char* const* environment) {
  std::string name = variable_of(port) + "=";
  for (char* const* entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name.c_str(), name.size()) != 0) continue;
    const char* value = *entry + name.size();
    // Set but empty (an unset shell variable in its place) names no port:
    // taking the default device instead would write to the machine's own.
    if (*value == '\0') return SerialPath{"", true, true};
    return SerialPath{std::string(value), true};
  }
  std::string device = "/dev/ttyS0";
  device.back() = static_cast<char>('0' + port - 1);
  return SerialPath{device, false};
}

SerialWrite write_serial_port(int port, const SerialPath& where, std::string_view bytes,
                              const PortWriteContext& context) {
  SerialWrite result;
  if (where.empty) {
    std::string reason = variable_of(port) + " is set but empty";
    result.message = "Cannot write to " + port_name(port) + ": " + reason;
    result.status = port_name(port) + ": " + reason;
    result.why = reason;
    result.kind = ErrorKind::device_unavailable;
    return result;
  }
  DeviceWrite write = write_through_host(where, bytes, context);
  result.modem_line = write.modem_line;
  result.device = write.device;
  std::string reason;
  switch (write.status) {
    case DeviceWrite::written: result.written = true; return result;
    case DeviceWrite::interrupted:  // not left so by write_through_host
    case DeviceWrite::not_opened:
      reason = own_reason(write);
      if (reason.empty()) reason = write.reason + hint(port, where, write);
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
  std::string path = shown_path(where.path);
  result.message = failure(port, path, reason);
  result.status = status_of(port, path, reason);
  result.why = path + ": " + result.why;
  return result;
}

}  // namespace dialfrag
