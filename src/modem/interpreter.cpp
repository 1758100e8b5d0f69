#include "modem/interpreter.h"

#include <string>
#include <utility>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_row.h"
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

// A message as a command interpreter prints it; on a terminal it goes to row
// 25 instead, so that the program's own rows keep exactly their text.
void say(Console& console, std::string message, std::string_view status) {
  if (console.stdout_console) {
    show_status(console, status, message_attr);
    return;
  }
  message.append("\r\n");
  system_write(console, message);
}

void note_failure(ModemLines& lines, ErrorKind kind, std::string_view command, std::string_view target,
                  std::string why) {
  CommandFailure& failure = lines.first_failure;
  if (failure.failed) return;
  failure = {true, kind, std::string(command), std::string(target), std::move(why)};
}

// The modem's words are the only sign of life a modem gives: its line is read
// from the first command on, when it is one.
void watch_line_of(Console& console, ModemLines& lines, int port, const SerialPath& where) {
  ModemLine& line = lines.ports[port - 1];
  if (line.watch_tried || lines.watched_port != 0 || where.empty) return;
  line.watch_tried = true;
  // Headless, only a user who asked for the call's result wants the line read.
  if (watch_modem_line(console, port_name(port), where.path, lines.call.wait_seconds > 0)) {
    lines.watched_port = port;
    lines.watched_path = shown_path(where.path);
  }
}

// The keys are the program's to take only while standard input is the
// console and the terminal still gives them.
bool keys_end_a_held_write(const Console& console) {
  return console.stdin_console && host().has_terminal() && !console.link.ended;
}

}  // namespace

std::string failure_line(const CommandFailure& failure) {
  return failure.command + " did not reach " + failure.target + " (" + failure.why + ")";
}

void run_builtin_command(Console& console, ModemLines& lines, std::string_view line, char* const* environment) {
  bool call = std::exchange(lines.call.next_is_call, false);
  if (line.empty()) return;
  std::size_t redirect = line.rfind('>');
  if (!line.starts_with(echo_word) || redirect == std::string_view::npos) {
    say(console, "Bad command or file name", "Bad command or file name");
    note_failure(lines, ErrorKind::bad_file_name, line, "a port", "bad command or file name");
    return;
  }
  std::string_view text = line.substr(echo_word.size(), redirect - echo_word.size());
  std::string_view target = line.substr(redirect + 1);
  int port = serial_port_number(target);
  if (port == 0) {
    std::string message = "Cannot write to " + std::string(target) + ": not a serial port (COM1 to COM4)";
    say(console, message, std::string(target) + ": not a serial port (COM1 to COM4)");
    note_failure(lines, ErrorKind::bad_file_name, text, target, "not a serial port");
    return;
  }
  std::string bytes(text);
  bytes.append("\r\n");
  SerialPath where = serial_port_path(port, environment);
  watch_line_of(console, lines, port, where);
  ModemLine& last = lines.ports[port - 1];
  // The spacing is a wait like the others: keys typed meanwhile are kept, and
  // the echo of the last command is still the one not to show.
  if (!last.path.empty() && last.path == where.path) wait_until(console, last.left + modem_command_spacing);
  // After a CONNECT the line is the game's: a command would reach the other
  // player as data (an ATA to a modem that answered by itself, say).
  if (port == lines.watched_port && line_connected(console)) {
    if (call) lines.call.placed = true;
    return;
  }
  expect_echo(console, text);
  // A write that flow control holds back still sees keys and signals: they
  // are taken as any wait takes them, and the write goes on.
  PortWriteContext context;
  context.kind = last.kind;
  context.watch_terminal = keys_end_a_held_write(console);
  context.wait_step = [&console] {
    take_wake_up(console);
    return keys_end_a_held_write(console);
  };
  SerialWrite write = write_serial_port(port, where, bytes, context);
  // What the port is, is settled by the first command that opened it.
  if (last.kind == PortKind::unknown && (write.written || write.device))
    last.kind = write.device ? PortKind::device : PortKind::plain;
  // The write returns once the line has sent everything.
  if (write.modem_line) {
    last.path = where.path;
    last.left = host().now();
  } else {
    last.path.clear();
  }
  if (!write.written) {
    say(console, std::move(write.message), write.status);
    note_failure(lines, write.kind, text, port_name(port), std::move(write.why));
    return;
  }
  if (call) {
    lines.call.placed = true;
    if (port == lines.watched_port) expect_call_result(console);
  }
}

}  // namespace dialfrag
