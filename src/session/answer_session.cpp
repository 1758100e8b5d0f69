#include "console/keyboard.h"
#include "console/screen.h"
#include "driver/frame.h"
#include "driver/notices.h"
#include "modem/command_channel.h"
#include "modem/preparation.h"
#include "session/sessions.h"

namespace dialfrag {

void run_answer_session() {
  ModemSettings settings = prepare_modem();
  print_line("PRESS ENTER TO ANSWER THE PHONE(esc QUITS).");
  // Any key but Esc answers. poll_key sleeps in the kernel when it is called
  // again after finding nothing, so this loop does not spin.
  Text key;
  while (key.empty()) {
    key = poll_key();
    if (key == char_text(27)) show_aborted();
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
