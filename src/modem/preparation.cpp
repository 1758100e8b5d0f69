#include "modem/preparation.h"

#include <string>

#include "console/screen.h"
#include "console/status_row.h"
#include "modem/command_channel.h"
#include "modem/serial_port.h"
#include "text/text.h"

namespace dialfrag {
namespace {

constexpr std::string_view status_title = "  dialfrag alpha v1a  [client]   ";

}  // namespace

ModemSettings prepare_modem(Console& console, SettingsFile& file, ModemLines& lines) {
  ModemSettings settings = load_settings(file);
  send_modem_command(console, lines, settings.init_string, settings.comport);
  if (to_lower(settings.sound_off) == "yes") send_modem_command(console, lines, Text("ATM0"), settings.comport);
  send_modem_command(console, lines, settings.baud_rate, settings.comport);
  // A modem line that said nothing at all: the modem may be off, or on
  // another port (or set to answer nothing, ATQ1: so a notice, no error).
  // A line whose commands did not all go out has said why on row 25 already.
  if (lines.watched_port != 0 && !console.link.line_heard && !lines.first_failure.failed)
    show_status(console,
                port_name(lines.watched_port) + ": no reply from " + lines.watched_path +
                    " (is the modem on, and on this port?)",
                message_attr);
  // Fixed transcript lines: nothing is read back from the modem.
  print_line(console, "ATZ");
  print_line(console, "OK");
  print_line(console, "");
  draw_status_bar(console, settings);
  set_colours(console, 7, 0);
  move_cursor(console, 10, 1);
  return settings;
}

void draw_status_bar(Console& console, const ModemSettings& settings) {
  move_cursor(console, 23, 1);
  set_colours(console, 7, 7);
  print_line(console, spaces(80));
  set_colours(console, 4, 7);
  move_cursor(console, 23, 1);
  Text status = join(Text(status_title), settings.init_string);
  status = join(status, "  ");
  status = join(status, settings.baud_rate);
  status = join(status, "  COMPORT ");
  status = join(status, settings.comport);
  status = join(status, "  ");
  status = join(status, settings.modem_type);
  print_line(console, status);
}

}  // namespace dialfrag
