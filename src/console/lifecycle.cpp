#include "console/lifecycle.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_row.h"
#include "platform/host.h"
#include "terminal/display.h"
#include "terminal/terminal_link.h"

namespace dialfrag {

void start_console(Console& console) {
  console.stdin_console = host().stdin_is_console();
  console.stdout_console = host().stdout_is_console();
  link_start(console.link, console.screen, console.stdin_console);
}

void finish_console(Console& console) {
  int end_row = 0;
  Screen& screen = console.screen;
  // Nothing of the words stays below the shell's cursor to mix with its lines.
  drop_line_words(console);
  if (screen.used) {
    if (console.key_labels) toggle_key_labels(console);
    screen.sys_row = console.row;
    screen.sys_col = console.col;
    screen.cursor_visible = true;
    // A shell starts its prompt where the cursor is, not on a fresh line as
    // the PC's command interpreter did: the cursor goes below everything
    // written, unless it is at the start of a row below it already.
    end_row = screen.sys_row;
    if (screen.sys_col != 1 || screen.sys_row <= console.lowest_written) {
      end_row = console.lowest_written + 1;
      screen.sys_row = std::min(end_row, screen_rows);
      screen.sys_col = 1;
    }
  }
  display_finish(console.link.display, screen, end_row);
  host().flush_stdout();
  link_finish(console.link, screen, end_row);
  finish_keyboard(console);
  host().close_modem_line();
}

void lend_terminal(Console& console) {
  link_lend(console.link, console.screen);
  release_console(console);
}

void take_terminal_back(Console& console) {
  link_take_back(console.link, console.screen);
  // Where the other program left the cursor, on the screen's 80 x 25 grid. A
  // terminal that does not say keeps the place the cursor was handed over at.
  int row = console.screen.sys_row;
  int col = console.screen.sys_col;
  int answer_row = 0, answer_col = 0;
  if (link_cursor_position(console.link, console.screen, answer_row, answer_col)) {
    row = std::clamp(answer_row, 1, screen_rows);
    col = std::clamp(answer_col, 1, screen_cols);
  }
  reclaim_console(console, row, col);
}

}  // namespace dialfrag
