#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "modem/call_result.h"
#include "modem/command_channel.h"
#include "modem/preparation.h"
#include "runtime/ending.h"
#include "session/sessions.h"

namespace dialfrag {

void run_dial_session(Console& console, SettingsFile& file, ModemLines& lines, const SessionFlags& flags) {
  ModemSettings settings = prepare_modem(console, file, lines);
  print_text(console, "ATDT");
  Text phone = input_text(console, "");
  print_line(console, join(join(Text("DIALING "), phone), ".."));
  lines.call.next_is_call = true;
  send_modem_command(console, lines, join(Text("ATDT"), phone), settings.comport);
  print_line(console, "CONNECTION ALMOST COMPLETE, QUITING.");
  pause_seconds(console, 5);
  wait_for_call_result(console, lines);
  clear_screen(console);
  if (flags.chat_after_dial == 0) end_program();
}

}  // namespace dialfrag
