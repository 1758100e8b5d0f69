// MODEM.INI: six text fields separated by commas or line ends, read from the
// current directory in blocks.
#pragma once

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

void open_settings_file();
Text read_field();
// Closes the file if it is open, and does nothing otherwise; the endings call it.
void close_settings_file();
// True while MODEM.INI is open.
bool settings_file_open();

bool settings_need_editing();
ModemSettings load_settings();

}  // namespace dialfrag
