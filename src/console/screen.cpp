#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "platform/host.h"
#include "runtime/ending.h"
#include "terminal/display.h"

namespace dialfrag {

ConsoleState console;

namespace {

Cell& cell(int row, int col) { return console.cells[row - 1][col - 1]; }

void blank_row(int row) {
  for (Cell& c : console.cells[row - 1]) c = Cell{' ', console.attr};
}

void draw_key_labels() {
  blank_row(screen_rows);
  for (int key = 1; key <= 10; ++key) {
    int col = 1 + (key - 1) * 8;
    if (key == 10) {
      cell(screen_rows, col).ch = '1';
      cell(screen_rows, col + 1).ch = '0';
    } else {
      cell(screen_rows, col).ch = static_cast<uint8_t>('0' + key);
    }
  }
}

void redraw_row_25() {
  if (console.key_labels) draw_key_labels();
  else blank_row(screen_rows);
}

// Every screen operation starts here: a cursor found on row 25 at start costs
// one scroll before the first of them.
void begin_screen_op() {
  console.used = true;
  if (console.scroll_at_first_op) {
    console.scroll_at_first_op = false;
    scroll_window();
  }
}

void copy_to_printer(std::string_view bytes) {
  if (!console.printer_copy) return;
  if (!host().write_printer(bytes)) report_runtime_error(ErrorKind::device_io_error);
}

bool in_window(int row) { return row >= 1 && row <= window_rows; }

void model_line_end();

void note_written(int row) { console.lowest_written = std::max(console.lowest_written, row); }

// A printable byte into the cell at the print position.
void store_printable(uint8_t byte) {
  if (console.col > screen_cols) model_line_end();
  cell(console.row, console.col) = Cell{byte, console.attr};
  note_written(console.row);
  ++console.col;
}

void model_line_end() {
  console.col = 1;
  if (console.row >= window_rows) {
    scroll_window();
    console.row = window_rows;
  } else {
    ++console.row;
  }
}

void clear_cells() {
  for (int row = 1; row <= window_rows; ++row) blank_row(row);
  redraw_row_25();
  console.row = 1;
  console.col = 1;
  console.lowest_written = 0;
}

// Teletype output of the system: keeps each cell's attribute, scrolls the
// whole screen at the bottom.
void teletype_newline() {
  if (console.sys_row < screen_rows) {
    ++console.sys_row;
    return;
  }
  std::memmove(console.cells[0], console.cells[1], sizeof(Cell) * screen_cols * (screen_rows - 1));
  uint8_t attr = console.cells[screen_rows - 1][screen_cols - 1].attr;
  for (Cell& c : console.cells[screen_rows - 1]) c = Cell{' ', attr};
  if (console.lowest_written > 0) --console.lowest_written;
}

void teletype_byte(uint8_t byte) {
  switch (byte) {
    case 7: display_bell(); return;
    case 8: if (console.sys_col > 1) --console.sys_col; return;
    case 10: teletype_newline(); return;
    case 13: console.sys_col = 1; return;
    default: break;
  }
  if (console.sys_col > screen_cols) {
    console.sys_col = 1;
    teletype_newline();
  }
  cell(console.sys_row, console.sys_col).ch = byte;
  note_written(console.sys_row);
  ++console.sys_col;
}

}  // namespace

void scroll_window() {
  std::memmove(console.cells[0], console.cells[1], sizeof(Cell) * screen_cols * (window_rows - 1));
  blank_row(window_rows);
  ++console.scrolls;
  // What was written moved up with the window; row 25 stays.
  if (console.lowest_written >= 1 && console.lowest_written <= window_rows) --console.lowest_written;
}

void line_end() {
  if (!console.stdout_console) {
    host().write_stdout("\r\n");
    console.stdout_column = 1;
  } else {
    model_line_end();
  }
  copy_to_printer("\r\n");
}

void output_byte(uint8_t byte) {
  if (!console.stdout_console) {
    if (byte == 13 || byte == 10) {
      line_end();
      return;
    }
    char c = static_cast<char>(byte);
    host().write_stdout(std::string_view(&c, 1));
    ++console.stdout_column;
    copy_to_printer(std::string_view(&c, 1));
    return;
  }
  switch (byte) {
    case 13:
    case 10:
      line_end();
      return;
    case 7:
      bell();
      return;
    case 9:
      do output_byte(' ');
      while ((console.col - 1) % 8 != 0);
      return;
    case 11:
      console.row = 1;
      console.col = 1;
      return;
    case 12:
      clear_cells();
      return;
    case 28:
      if (console.col < screen_cols) ++console.col;
      else if (in_window(console.row) && in_window(console.row + 1)) {
        ++console.row;
        console.col = 1;
      }
      return;
    case 29:
      if (console.col > 1) --console.col;
      else if (in_window(console.row) && in_window(console.row - 1)) {
        --console.row;
        console.col = screen_cols;
      }
      return;
    case 30:
      if (in_window(console.row) && in_window(console.row - 1)) --console.row;
      return;
    case 31:
      if (in_window(console.row) && in_window(console.row + 1)) ++console.row;
      return;
    default:
      break;
  }
  store_printable(byte);
  char c = static_cast<char>(byte);
  copy_to_printer(std::string_view(&c, 1));
}

void echo_byte(uint8_t byte) {
  begin_screen_op();
  if (console.col > screen_cols) model_line_end();
  cell(console.row, console.col) = Cell{byte, console.attr};
  note_written(console.row);
  ++console.col;
}

void echo_line_end() { model_line_end(); }

void start_console() {
  console = ConsoleState{};
  console.stdin_console = host().stdin_is_console();
  console.stdout_console = host().stdout_is_console();
  display_start();
  start_keyboard();
}

void finish_console() {
  int end_row = 0;
  if (console.used) {
    if (console.key_labels) {
      console.key_labels = false;
      blank_row(screen_rows);
    }
    console.sys_row = console.row;
    console.sys_col = console.col;
    console.cursor_visible = true;
    // A shell starts its prompt where the cursor is, not on a fresh line as
    // the PC's command interpreter did: the cursor goes below everything
    // written, unless it is at the start of a row below it already.
    end_row = console.sys_row;
    if (console.sys_col != 1 || console.sys_row <= console.lowest_written) {
      end_row = console.lowest_written + 1;
      console.sys_row = std::min(end_row, screen_rows);
      console.sys_col = 1;
    }
  }
  console.end_row = end_row;
  display_finish(end_row);
  host().flush_stdout();
  finish_keyboard();
}

void clear_screen() {
  begin_screen_op();
  clear_cells();
  console.sys_row = 1;
  console.sys_col = 1;
}

void set_colours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    report_runtime_error(ErrorKind::illegal_function_call);
  begin_screen_op();
  console.fg = foreground;
  console.bg = background;
  console.attr = static_cast<uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void move_cursor(int row, int column) {
  int last_row = console.key_labels ? window_rows : screen_rows;
  if (row < 1 || row > last_row || column < 1 || column > screen_cols)
    report_runtime_error(ErrorKind::illegal_function_call);
  begin_screen_op();
  console.row = row;
  console.col = column;
  console.sys_row = row;
  console.sys_col = column;
}

namespace {

int current_column() { return console.stdout_console ? console.col : console.stdout_column; }

void print_bytes(std::string_view text) {
  begin_screen_op();
  int column = current_column();
  if (static_cast<int>(text.size()) > (screen_cols + 1) - column && column != 1) line_end();
  for (char c : text) output_byte(static_cast<uint8_t>(c));
}

}  // namespace

void print_text(std::string_view text) { print_bytes(text); }

void print_line(std::string_view text) {
  print_bytes(text);
  line_end();
}

Text spaces(int count) {
  if (count < 0) report_runtime_error(ErrorKind::illegal_function_call);
  std::string blanks(static_cast<std::size_t>(count), ' ');
  return Text(blanks);
}

Text char_text(int code) {
  if (code < 0 || code > 255) report_runtime_error(ErrorKind::illegal_function_call);
  char c = static_cast<char>(code);
  return Text(std::string_view(&c, 1));
}

void bell() { display_bell(); }

void toggle_key_labels() {
  begin_screen_op();
  console.key_labels = !console.key_labels;
  redraw_row_25();
}

void toggle_printer_copy() { console.printer_copy = !console.printer_copy; }

void show_cursor(CursorShape shape) {
  console.sys_row = console.row;
  console.sys_col = console.col;
  console.cursor_visible = true;
  console.cursor_shape = shape;
}

void hide_cursor() { console.cursor_visible = false; }

void release_console() {
  show_cursor(CursorShape::underline);
  present_screen();
}

void reclaim_console(int row, int col) {
  console.row = row;
  console.col = col;
  console.sys_row = row;
  console.sys_col = col;
  hide_cursor();
  if (console.row >= screen_rows) model_line_end();
}

void system_write(std::string_view bytes) {
  if (!console.stdout_console) {
    host().write_stdout(bytes);
    return;
  }
  for (char c : bytes) teletype_byte(static_cast<uint8_t>(c));
  present_screen();
}

void present_screen() {
  display_present();
  host().flush_stdout();
}

void redraw_screen() { display_invalidate(); }

}  // namespace dialfrag
