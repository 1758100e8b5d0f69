#include "settings/modem_settings.h"

namespace dialfrag {

bool settings_need_editing(SettingsFile& file) {
  open_settings_file(file);
  Text first = read_field(file);
  // The file stays open on this path: the configuration notice ends the
  // program, and the ending closes it.
  if (first == "" || first == "change" || first == "CHANGE") return true;
  close_settings_file(file);
  return false;
}

ModemSettings load_settings(SettingsFile& file) {
  open_settings_file(file);
  ModemSettings settings;
  settings.comport = read_field(file);
  settings.sound_off = read_field(file);
  settings.init_string = read_field(file);
  settings.hangup_string = read_field(file);
  settings.modem_type = read_field(file);
  settings.baud_rate = read_field(file);
  close_settings_file(file);
  return settings;
}

}  // namespace dialfrag
