#include "console/keyboard.h"
#include "console/screen.h"
#include "driver/notices.h"
#include "driver/program.h"
#include "modem/command_channel.h"
#include "modem/preparation.h"
#include "runtime/ending.h"
#include "session/sessions.h"

namespace dialfrag {

void run_answer_session() {
  ModemSettings settings = prepare_modem();
  print_line("PRESS ENTER TO ANSWER THE PHONE(esc QUITS).");
  // Any key but Esc answers. Between empty polls the wait sleeps in the
  // kernel until the terminal sends something, so the loop does not spin.
  Text key;
  while (key.empty()) {
    key = poll_key();
    if (key == char_text(27)) show_aborted();
    if (key.empty()) wait_for_key_press();
  }
  print_line("ATA");
  send_modem_command(Text("ATA"), settings.comport);
  if (chat_after_answer == 0) {
    clear_screen();
    end_program();
  }
  show_chat_notice();
}

void show_aborted() {
  print_line("ABORTED BY USER.");
  pause_seconds(1);
  clear_screen();
  end_program();
}

}  // namespace dialfrag
