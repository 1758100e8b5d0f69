#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_row.h"
#include "modem/call_result.h"
#include "modem/command_channel.h"
#include "modem/preparation.h"
#include "runtime/ending.h"
#include "session/sessions.h"

namespace dialfrag {

void run_answer_session(Console& console, SettingsFile& file, ModemLines& lines, const SessionFlags& flags) {
  ModemSettings settings = prepare_modem(console, file, lines);
  print_line(console, "PRESS ENTER TO ANSWER THE PHONE(esc QUITS).");
  // Any key but Esc answers. Between empty polls the wait sleeps in the
  // kernel until the terminal sends something, so the loop does not spin.
  // The modem's RINGs, if its line is read, are counted meanwhile.
  count_repeats(console, true);
  Text key;
  while (key.empty()) {
    key = poll_key(console);
    if (key == char_text(27)) show_aborted(console);
    if (key.empty()) wait_for_key_press(console);
  }
  count_repeats(console, false);
  print_line(console, "ATA");
  // Not sent to a modem that has answered by itself (it said CONNECT): the
  // line is the game's.
  lines.call.next_is_call = true;
  send_modem_command(console, lines, Text("ATA"), settings.comport);
  wait_for_call_result(console, lines);
  if (flags.chat_after_answer == 0) {
    clear_screen(console);
    end_program();
  }
}

void show_aborted(Console& console) {
  print_line(console, "ABORTED BY USER.");
  pause_seconds(console, 1);
  clear_screen(console);
  end_program();
}

}  // namespace dialfrag
