#include "driver/notices.h"

#include "console/screen.h"
#include "runtime/ending.h"

namespace dialfrag {

void show_chat_notice() {
  clear_screen();
  print_line("sorry, but quake chat is not fully finished yet, please");
  print_line("wait until the next version. thanks!");
  print_line("");
  end_program();
}

void show_terminal_notice() {
  clear_screen();
  print_line("sorry, but the terminal mode is not fully finished yet, please");
  print_line("wait until the next version. thanks!");
  print_line("");
  end_program();
}

void show_config_notice() {
  clear_screen();
  print_line("sorry, but the configuration mode is not fully finished yet, please");
  print_line("wait until the next version. for now, use the dos editor and edit");
  print_line("the file modem.ini in the directory that you unzipped dialfrag into.");
  print_line("the format to modem.ini is as follows:");
  print_line("");
  print_line("line1: comport (values are: 1-4)");
  print_line("line2: modem sound off/on (off=yes,on=no)");
  print_line("line3: modem init string");
  print_line("line4: modem hangup string");
  print_line("line5: modem type");
  print_line("line6: modem baud rate");
  print_line("");
  print_line("Example:");
  print_line("");
  print_line("1");
  print_line("NO");
  print_line("ATZ");
  print_line("ATH0++");
  print_line("ZYXEL 14.4 FAX/MODEM");
  print_line("57600");
  print_line("");
  end_program();
}

}  // namespace dialfrag
