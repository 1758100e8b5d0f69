// The notices of the modes that are not finished.
#pragma once

#include "console/console.h"

namespace dialfrag {

[[noreturn]] void show_chat_notice(Console& console);
[[noreturn]] void show_config_notice(Console& console);
[[noreturn]] void show_terminal_notice(Console& console);

}  // namespace dialfrag
