// The common opening of both call sessions: settings, preparation commands,
// transcript lines and the status bar.
#pragma once

#include "console/console.h"
#include "modem/interpreter.h"
#include "settings/modem_settings.h"

namespace dialfrag {

ModemSettings prepare_modem(Console& console, SettingsFile& file, ModemLines& lines);
void draw_status_bar(Console& console, const ModemSettings& settings);

}  // namespace dialfrag
