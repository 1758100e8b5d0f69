#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "driver/notices.h"
#include "driver/program.h"
#include "modem/command_channel.h"
#include "modem/preparation.h"
#include "runtime/ending.h"
#include "session/sessions.h"

namespace dialfrag {

void run_dial_session() {
  ModemSettings settings = prepare_modem();
  print_text("ATDT");
  Text phone = input_text("");
  print_line(join(join(Text("DIALING "), phone), ".."));
  send_modem_command(join(Text("ATDT"), phone), settings.comport);
  print_line("CONNECTION ALMOST COMPLETE, QUITING.");
  pause_seconds(5);
  clear_screen();
  if (chat_after_dial == 0) end_program();
  show_chat_notice();
}

}  // namespace dialfrag
