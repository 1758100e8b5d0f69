// The modem command channel: each command becomes the line
// "ECHO " + command + ">COM" + port, run by the command interpreter.
#pragma once

#include <string_view>

#include "console/console.h"
#include "modem/interpreter.h"
#include "text/text.h"

namespace dialfrag {

inline constexpr std::size_t max_shell_line = 124;

void send_modem_command(Console& console, ModemLines& lines, const Text& command, const Text& comport);
void run_shell_command(Console& console, ModemLines& lines, const Text& line);

}  // namespace dialfrag
