#include "settings/settings_file.h"

namespace dialfrag {

bool settings_need_editing() {
  open_settings_file();
  Text first = read_field();
  // The file stays open on this path: the configuration notice ends the
  // program, and the ending closes it.
  if (first == "" || first == "change" || first == "CHANGE") return true;
  close_settings_file();
  return false;
}

ModemSettings load_settings() {
  open_settings_file();
  ModemSettings settings;
  settings.comport = read_field();
  settings.sound_off = read_field();
  settings.init_string = read_field();
  settings.hangup_string = read_field();
  settings.modem_type = read_field();
  settings.baud_rate = read_field();
  close_settings_file();
  return settings;
}

}  // namespace dialfrag
