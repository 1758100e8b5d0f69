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
  DeviceWrite write = host().write_serial_device(where.path, may_create(where), bytes);
  SerialWrite result;
  result.modem_line = write.modem_line;
  switch (write.status) {
    case DeviceWrite::written: result.written = true; break;
    case DeviceWrite::not_opened:
      result.message = failure(port, where.path, write.reason + hint(port, where, write));
      break;
    case DeviceWrite::timed_out:
      result.message = failure(port, where.path,
                               "output held back for " +
                                   std::to_string(host().serial_write_patience() / 1'000'000'000) +
                                   " seconds, abandoned");
      break;
    case DeviceWrite::failed: result.message = failure(port, where.path, write.reason); break;
  }
  return result;
}

}  // namespace dialfrag
