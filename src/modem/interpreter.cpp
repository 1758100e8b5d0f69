#include "modem/interpreter.h"

#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "modem/serial_port.h"
#include "platform/host.h"

namespace dialfrag {
namespace {

constexpr std::string_view echo_word = "ECHO ";

// A modem still busy with the last command drops what arrives: a reset after
// ATZ takes up to seconds. On the PC each command ran in a fresh command
// interpreter, whose start spaced the commands by about this much.
constexpr Nanos modem_command_spacing = 1'000'000'000;

// COM1 to COM4 in any letter case; 0 for anything else.
int serial_port_number(std::string_view target) {
  if (target.size() != 4) return 0;
  for (int i = 0; i < 3; ++i) {
    char c = target[static_cast<std::size_t>(i)];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "COM"[i]) return 0;
  }
  char digit = target[3];
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

void say(Console& console, std::string message) {
  message.append("\r\n");
  system_write(console, message);
}

}  // namespace

void run_builtin_command(Console& console, ModemLines& lines, std::string_view line, char* const* environment) {
  if (line.empty()) return;
  std::size_t redirect = line.rfind('>');
  if (!line.starts_with(echo_word) || redirect == std::string_view::npos) {
    say(console, "Bad command or file name");
    return;
  }
  std::string_view target = line.substr(redirect + 1);
  int port = serial_port_number(target);
  if (port == 0) {
    say(console, "Cannot write to " + std::string(target) + ": not a serial port (COM1 to COM4)");
    return;
  }
  std::string bytes(line.substr(echo_word.size(), redirect - echo_word.size()));
  bytes.append("\r\n");
  SerialPath where = serial_port_path(port, environment);
  ModemLine& last = lines.ports[port - 1];
  // The spacing is a wait like the others: keys typed meanwhile are kept.
  if (!last.path.empty() && last.path == where.path) wait_until(console, last.left + modem_command_spacing);
  SerialWrite write = write_serial_port(port, where, bytes);
  // The write returns once the line has sent everything.
  if (write.modem_line) last = {where.path, host().now()};
  else last = {};
  if (!write.written) say(console, std::move(write.message));
}

}  // namespace dialfrag
