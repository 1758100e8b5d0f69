#include "modem/preparation.h"

#include "console/screen.h"
#include "modem/command_channel.h"
#include "text/text.h"

namespace dialfrag {
namespace {

constexpr std::string_view status_title = "  dialfrag alpha v1a  [client]   ";

}  // namespace

ModemSettings prepare_modem() {
  ModemSettings settings = load_settings();
  send_modem_command(settings.init_string, settings.comport);
  if (to_lower(settings.sound_off) == "yes") send_modem_command(Text("ATM0"), settings.comport);
  send_modem_command(settings.baud_rate, settings.comport);
  // Fixed transcript lines: nothing is read back from the modem.
  print_line("ATZ");
  print_line("OK");
  print_line("");
  draw_status_bar(settings);
  set_colours(7, 0);
  move_cursor(10, 1);
  return settings;
}

void draw_status_bar(const ModemSettings& settings) {
  move_cursor(23, 1);
  set_colours(7, 7);
  print_line(spaces(80));
  set_colours(4, 7);
  move_cursor(23, 1);
  Text status = join(Text(status_title), settings.init_string);
  status = join(status, "  ");
  status = join(status, settings.baud_rate);
  status = join(status, "  COMPORT ");
  status = join(status, settings.comport);
  status = join(status, "  ");
  status = join(status, settings.modem_type);
  print_line(status);
}

}  // namespace dialfrag
