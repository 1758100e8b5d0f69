/*
 * Full-screen notices for modes that only explain themselves: each clears the screen, prints fixed
 * lines and leaves through end_program, so control never comes back to the caller.
 */
#include "driver/notices.h"

#include "console/screen.h"
#include "runtime/ending.h"

namespace dialfrag {

void show_chat_notice(Console& console) {
  clear_screen(console);
  print_line(console, "sorry, but quake chat is not fully finished yet, please");
  print_line(console, "wait until the next version. thanks!");
  print_line(console, "");
  // Must stay last and must not return: the header declares these functions [[noreturn]], and
  // running off the end would be undefined behaviour.
  end_program();
}

void show_terminal_notice(Console& console) {
  clear_screen(console);
  print_line(console, "sorry, but the terminal mode is not fully finished yet, please");
  print_line(console, "wait until the next version. thanks!");
  print_line(console, "");
  end_program();
}

void show_config_notice(Console& console) {
  clear_screen(console);
  print_line(console, "sorry, but the configuration mode is not fully finished yet, please");
  print_line(console, "wait until the next version. for now, use the dos editor and edit");
  print_line(console, "the file modem.ini in the directory that you unzipped dialfrag into.");
  print_line(console, "the format to modem.ini is as follows:");
  print_line(console, "");
  print_line(console, "line1: comport (values are: 1-4)");
  print_line(console, "line2: modem sound off/on (off=yes,on=no)");
  print_line(console, "line3: modem init string");
  print_line(console, "line4: modem hangup string");
  print_line(console, "line5: modem type");
  print_line(console, "line6: modem baud rate");
  print_line(console, "");
  print_line(console, "Example:");
  print_line(console, "");
  // The six example values stand in the order of line1 to line6 above, so a change to one list
  // needs the same change in the other.
  print_line(console, "1");
  // NO keeps the modem sound on: prepare_modem sends ATM0 only when this value, lowercased, is
  // "yes".
  print_line(console, "NO");
  print_line(console, "ATZ");
  print_line(console, "ATH0++");
  print_line(console, "ZYXEL 14.4 FAX/MODEM");
  print_line(console, "57600");
  print_line(console, "");
  end_program();
}

}  // namespace dialfrag
