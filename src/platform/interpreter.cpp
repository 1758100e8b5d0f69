/*
 * Cuts an ECHO line at its last '>' into text and target, and passes the text to the serial port
 * writer, with refusals and failures reported through say.
 */
#include "platform/interpreter.h"

#include <string>

#include "console/screen.h"
#include "platform/serial_port.h"

namespace dialfrag {
namespace {

constexpr std::string_view echo_word = "ECHO ";

// COM1 to COM4 in any letter case; 0 for anything else.
int serial_port_number(std::string_view target) {
  // Checked first so that the indexing below stays in range; COM10 or a trailing space gives 0.
  if (target.size() != 4) return 0;
  for (int i = 0; i < 3; ++i) {
    char c = target[static_cast<std::size_t>(i)];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "COM"[i]) return 0;
  }
  char digit = target[3];
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

void say(std::string message) {
  message.append("\r\n");
  system_write(message);
}

}  // namespace

void run_builtin_command(std::string_view line, char* const* environment) {
  if (line.empty()) return;
  std::size_t redirect = line.rfind('>');
  if (!line.starts_with(echo_word) || redirect == std::string_view::npos) {
    say("Bad command or file name");
    return;
  }
  std::string_view target = line.substr(redirect + 1);
  int port = serial_port_number(target);
  if (port == 0) {
    say("Cannot write to " + std::string(target) + ": not a serial port (COM1 to COM4)");
    return;
  }
  // The prefix holds no '>', so redirect is at least 5 and the length cannot wrap: ECHO ATZ>COM1
  // gives 8 - 5 = 3.
  std::string bytes(line.substr(echo_word.size(), redirect - echo_word.size()));
  bytes.append("\r\n");
  std::string message;
  if (!write_serial_port(port, serial_port_path(port, environment), bytes, message)) say(std::move(message));
}

}  // namespace dialfrag
