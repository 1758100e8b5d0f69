// What MODEM.INI says: the six values, and whether the file is still to be
// edited.
#pragma once

#include "settings/settings_file.h"
#include "text/text.h"

namespace dialfrag {

struct ModemSettings {
  Text comport;
  Text sound_off;
  Text init_string;
  Text hangup_string;
  Text modem_type;
  Text baud_rate;
};

// True while the first value is empty, "change" or "CHANGE"; the file is
// then left open for the ending to close.
bool settings_need_editing(SettingsFile& file);
ModemSettings load_settings(SettingsFile& file);

}  // namespace dialfrag
