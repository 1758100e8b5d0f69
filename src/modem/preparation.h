// The common opening of both call sessions: settings, preparation commands,
// transcript lines and the status bar.
#pragma once

#include "settings/settings_file.h"

namespace dialfrag {

ModemSettings prepare_modem();
void draw_status_bar(const ModemSettings& settings);

}  // namespace dialfrag
