// Shows the console's cell model on the terminal with as few bytes as it can:
// only changed cells are sent, and scrolls of the text window become a
// terminal scroll of rows 1 to 24.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace dialfrag {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
inline constexpr int window_rows = 24;  // rows 1 to 24 scroll; row 25 never does

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }
};

enum class CursorShape : uint8_t { underline, half_block };

// What the display shows: the video memory of character and attribute cells,
// and the system's cursor. The console writes it; the display reads it.
struct Screen {
  Cell cells[screen_rows][screen_cols];
  // The system's cursor position, where reports written through the system
  // appear; the terminal's cursor is put back there after drawing.
  int sys_row = 1;
  int sys_col = 1;
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::underline;
  bool used = false;  // a screen operation has taken place; until then no cell is drawn
  int scrolls = 0;    // text-window scrolls since the display last drew; the display takes them
  // A status row the terminal shows on its row 25 in place of the model's
  // (the modem line's words, a message about a port); the model's row 25
  // stays what the program printed.
  Cell status[screen_cols];
  bool status_shown = false;
};

// What the terminal is known to show. Unknown cells, position and pen are
// sent again at the next present.
struct Display {
  Cell cells[screen_rows][screen_cols];
  bool valid[screen_rows][screen_cols];
  int row = -1;  // 0-based terminal cursor, -1 unknown
  int col = -1;
  int attr = -1;  // the pen: a cell attribute, -1 unknown, or the terminal's own colours (display.cpp)
  int cursor_visible = -1;
  int cursor_shape = -1;
  // Anything is drawn: not without a terminal, nor on one that cannot move
  // its cursor (its output is kept as for a file). Set at the start.
  bool drawn = false;
  // The scroll region is known to be the whole screen, so that a line feed
  // above the last row only moves the cursor down. Another program, or a
  // resize, may have left one.
  bool region_whole = false;
  // The terminal fills erased cells with the pen's background (terminfo
  // bce); where it does not, blanks are written as spaces.
  bool erases_in_colour = true;
  // What else the terminal's entry has, and so which sequences are sent.
  TerminalTraits traits;
  // When the last bell went to the terminal, on the host's clock.
  bool bell_sent = false;
  Nanos last_bell = 0;
  std::string out;        // bytes not yet written to the terminal
  std::string other_way;  // a present drawn two ways keeps the first here
};

void display_start(Display& display);
void display_present(Display& display, Screen& screen);
void display_invalidate(Display& display);
// Another program has used the terminal: where its cursor is, its pen and the
// cursor's look are unknown; the cells it shows are taken to be as drawn.
void display_forget_terminal_state(Display& display);
// The bell: a BEL to the terminal, at most one per 100 ms.
// The bell, at most one every 100 ms; nothing where nothing is drawn (a
// flood of refused keys costs no more than a test of the flag).
void ring_terminal_bell(Display& display);
inline void display_bell(Display& display) {
  if (display.drawn) ring_terminal_bell(display);
}
// Control sequences of the keyboard (its protocol), sent in order with the drawing.
void display_raw(Display& display, std::string_view bytes);
// What puts the terminal's own modes back (colours, cursor shape, cursor
// shown), in the terminal's own sequences.
std::string_view terminal_reset(const Display& display);
// Sends what the display holds, without drawing.
void display_flush(Display& display);
// Leaves the terminal sane: cursor shown in the terminal's own shape at column
// 1 of end_row (1 to 26; 0 leaves it at the system's cursor position),
// colours reset; then flushes. A row the terminal lacks is made with a line
// feed from its last row, which scrolls it.
void display_finish(Display& display, Screen& screen, int end_row);

}  // namespace dialfrag
