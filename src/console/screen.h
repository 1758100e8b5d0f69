// The text screen: an 80 x 25 model of character and attribute cells with a
// print position, the text window of rows 1 to 24, and the operations that the
// rest of the program prints with. The model is the video memory; a display,
// when there is one, only shows it.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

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

struct ConsoleState {
  Cell cells[screen_rows][screen_cols];
  int row = 1;  // print position: row 1..25, column 1..81
  int col = 1;
  int fg = 7;
  int bg = 0;
  uint8_t attr = 0x07;
  bool key_labels = false;
  bool printer_copy = false;
  // The system's cursor position, where reports written through the system
  // appear; the terminal's cursor is put back there after drawing.
  int sys_row = 1;
  int sys_col = 1;
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::underline;
  bool used = false;             // a screen operation has taken place
  bool scroll_at_first_op = false;  // the cursor was found on row 25 at start
  bool stdin_console = true;
  bool stdout_console = true;
  int stdout_column = 1;         // fit rule column when standard output is not the console
  int scrolls = 0;               // text-window scrolls since the display last drew
  // The lowest row that output or a report has written since the last clear
  // (0: none); the ending puts the cursor below it for the shell's prompt.
  int lowest_written = 0;
  int end_row = 0;               // where the ending put the cursor (0: not ended), for a redraw after a stop
};

// The one console of the program.
extern ConsoleState console;

void start_console();
void finish_console();

void clear_screen();
void set_colours(int foreground, int background);
void move_cursor(int row, int column);
void print_text(std::string_view text);
void print_line(std::string_view text);
inline void print_text(const Text& text) { print_text(text.view()); }
inline void print_line(const Text& text) { print_line(text.view()); }
Text spaces(int count);
Text char_text(int code);
void bell();
void toggle_key_labels();
void toggle_printer_copy();
void show_cursor(CursorShape shape);
void hide_cursor();
void release_console();
void reclaim_console(int row, int col);

// Character output of one byte at the print position, and the line end.
void output_byte(uint8_t byte);
void line_end();
// The line editor's echo: the byte's glyph at the print position on the
// screen, whatever standard output is and whatever the byte; no printer copy.
void echo_byte(uint8_t byte);
void echo_line_end();
// Scrolls the text window up by one line.
void scroll_window();

// Output through the system: at the system's cursor position on the console
// (teletype style), or to standard output when that is not the console.
void system_write(std::string_view bytes);

// Draws what changed on the display, before every wait and at every ending.
void present_screen();
// The terminal was resized: the next present draws everything again.
void redraw_screen();

}  // namespace dialfrag
