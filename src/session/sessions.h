// The dial and answer sessions.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "modem/interpreter.h"
#include "settings/settings_file.h"

namespace dialfrag {

// Session flags, set only by the option dispatch.
struct SessionFlags {
  int16_t chat_after_dial = 0;
  int16_t chat_after_answer = 0;
};

// Each session ends the program, unless its flag asks for the chat notice:
// then it returns, and the dispatch shows the notice.
void run_dial_session(Console& console, SettingsFile& file, ModemLines& lines, const SessionFlags& flags);
void run_answer_session(Console& console, SettingsFile& file, ModemLines& lines, const SessionFlags& flags);
[[noreturn]] void show_aborted(Console& console);

}  // namespace dialfrag
