#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/status_row.h"
#include "platform/host.h"
#include "runtime/ending.h"
#include "terminal/display.h"
#include "terminal/terminal_link.h"

namespace dialfrag {
namespace {

// Rows and columns count from 1 and the array from 0. There is no range check, so callers wrap or
// scroll first.
Cell& cell(Console& console, int row, int col) { return console.screen.cells[row - 1][col - 1]; }

// Blanks take console.attr, so a cleared or scrolled-in row has the colours set last.
void blank_row(Console& console, int row) {
  for (Cell& c : console.screen.cells[row - 1]) c = Cell{' ', console.attr};
}

void draw_key_labels(Console& console) {
  blank_row(console, screen_rows);
  for (int key = 1; key <= 10; ++key) {
    // Each label has 8 columns: key 2 starts at column 9, and key 10 at column 73, with its two
    // digits in 73 and 74.
    int col = 1 + (key - 1) * 8;
    if (key == 10) {
      cell(console, screen_rows, col).ch = '1';
      cell(console, screen_rows, col + 1).ch = '0';
    } else {
      cell(console, screen_rows, col).ch = static_cast<uint8_t>('0' + key);
    }
  }
}

void redraw_row_25(Console& console) {
  if (console.key_labels) draw_key_labels(console);
  else blank_row(console, screen_rows);
}

// Every screen operation starts here.
void begin_screen_op(Console& console) { console.screen.used = true; }

void copy_to_printer(Console& console, std::string_view bytes) {
  if (!console.printer_copy) return;
  if (!host().write_printer(bytes)) printer_copy_failed(console);
}

bool in_window(int row) { return row >= 1 && row <= window_rows; }

void model_line_end(Console& console);

void note_written(Console& console, int row) { console.lowest_written = std::max(console.lowest_written, row); }

// A printable byte into the cell at the print position.
void store_printable(Console& console, uint8_t byte) {
  // The wrap waits for the next byte: a byte in column 80 leaves col at 81, and a line end that
  // follows then moves down one row, not two.
  if (console.col > screen_cols) model_line_end(console);
  cell(console, console.row, console.col) = Cell{byte, console.attr};
  note_written(console, console.row);
  ++console.col;
}

void model_line_end(Console& console) {
  console.col = 1;
  // From row 24 or row 25 the window scrolls and printing goes on in row 24, so a wrap does not
  // run into row 25.
  if (console.row >= window_rows) {
    scroll_window(console);
    console.row = window_rows;
  } else {
    ++console.row;
  }
}

void clear_cells(Console& console) {
  for (int row = 1; row <= window_rows; ++row) blank_row(console, row);
  redraw_row_25(console);
  console.row = 1;
  console.col = 1;
  // 0 means that nothing has been written; the key-label digits are put in through cell() and do
  // not count.
  console.lowest_written = 0;
}

// Teletype output of the system: keeps each cell's attribute, scrolls the
// whole screen at the bottom.
void teletype_newline(Console& console) {
  // sys_col is left alone: a line feed without a carriage return goes straight down.
  if (console.screen.sys_row < screen_rows) {
    ++console.screen.sys_row;
    return;
  }
  std::memmove(console.screen.cells[0], console.screen.cells[1], sizeof(Cell) * screen_cols * (screen_rows - 1));
  // The move left the bottom row in place, so its last cell still has the old attribute, and the
  // new blank row takes that rather than console.attr.
  uint8_t attr = console.screen.cells[screen_rows - 1][screen_cols - 1].attr;
  for (Cell& c : console.screen.cells[screen_rows - 1]) c = Cell{' ', attr};
  if (console.lowest_written > 0) --console.lowest_written;
}

void teletype_byte(Console& console, uint8_t byte) {
  switch (byte) {
    case 7: display_bell(console.link.display); return;
    case 8:
      if (console.screen.sys_col > 1) --console.screen.sys_col;
      return;
    case 10: teletype_newline(console); return;
    case 13: console.screen.sys_col = 1; return;
    default: break;
  }
  if (console.screen.sys_col > screen_cols) {
    console.screen.sys_col = 1;
    teletype_newline(console);
  }
  cell(console, console.screen.sys_row, console.screen.sys_col).ch = byte;
  note_written(console, console.screen.sys_row);
  ++console.screen.sys_col;
}

}  // namespace

[[noreturn]] void printer_copy_failed(Console& console) {
  if (!host().printer_path_empty()) report_runtime_error(ErrorKind::device_io_error);
  // Set but empty names no printer; the default one is not taken instead.
  console.printer_copy = false;
  system_write(console, "\r\nDIALFRAG_PRN is set but empty");
  report_runtime_error(ErrorKind::device_unavailable);
}

void scroll_window(Console& console) {
  std::memmove(console.screen.cells[0], console.screen.cells[1], sizeof(Cell) * screen_cols * (window_rows - 1));
  blank_row(console, window_rows);
  // The line editor compares this count before and after its echo to learn how many rows its line
  // moved up.
  ++console.screen.scrolls;
  // What was written moved up with the window; row 25 stays.
  if (console.lowest_written >= 1 && console.lowest_written <= window_rows) --console.lowest_written;
}

void line_end(Console& console) {
  if (!console.stdout_console) {
    host().write_stdout("\r\n");
    console.stdout_column = 1;
  } else {
    model_line_end(console);
  }
  copy_to_printer(console, "\r\n");
}

void output_byte(Console& console, uint8_t byte) {
  if (!console.stdout_console) {
    if (byte == 13 || byte == 10) {
      line_end(console);
      return;
    }
    char c = static_cast<char>(byte);
    host().write_stdout(std::string_view(&c, 1));
    // Tabs and other control bytes go out unchanged here and count as one column each.
    ++console.stdout_column;
    copy_to_printer(console, std::string_view(&c, 1));
    return;
  }
  switch (byte) {
    case 13:
    case 10: line_end(console); return;
    case 7: bell(console); return;
    case 9:
      // At least one space is written, then more up to the next stop: from column 9 the tab runs
      // to 17, and from column 75 to 81, with no wrap yet.
      do output_byte(console, ' ');
      while ((console.col - 1) % 8 != 0);
      return;
    case 11:
      console.row = 1;
      console.col = 1;
      return;
    case 12: clear_cells(console); return;
    // Right from column 80 goes to column 1 of the next row, but in row 24 the position stays,
    // because codes 28 to 31 do not scroll.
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
    default: break;
  }
  store_printable(console, byte);
  char c = static_cast<char>(byte);
  copy_to_printer(console, std::string_view(&c, 1));
}

void echo_byte(Console& console, uint8_t byte) {
  begin_screen_op(console);
  store_printable(console, byte);
}

void echo_line_end(Console& console) { model_line_end(console); }

void clear_screen(Console& console) {
  begin_screen_op(console);
  clear_cells(console);
  // Row 25 is cleared with the rest, the modem's words too.
  console.status_set = false;
  refresh_status(console);
  console.screen.sys_row = 1;
  console.screen.sys_col = 1;
}

void set_colours(Console& console, int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    report_runtime_error(ErrorKind::illegal_function_call);
  begin_screen_op(console);
  // Background 8 to 15 folds onto 0 to 7, and a foreground from 16 up sets the top bit: foreground
  // 20 on background 9 gives 1 * 16 + 4 + 128 = 148.
  console.attr = static_cast<uint8_t>((background % 8) * 16 + (foreground % 16) + (foreground >= 16 ? 128 : 0));
}

void move_cursor(Console& console, int row, int column) {
  // Row 25 can be reached while the labels are off; with them on it is refused as an illegal call.
  int last_row = console.key_labels ? window_rows : screen_rows;
  if (row < 1 || row > last_row || column < 1 || column > screen_cols)
    report_runtime_error(ErrorKind::illegal_function_call);
  begin_screen_op(console);
  console.row = row;
  console.col = column;
  console.screen.sys_row = row;
  console.screen.sys_col = column;
}

namespace {

int current_column(Console& console) { return console.stdout_console ? console.col : console.stdout_column; }

void print_bytes(Console& console, std::string_view text) {
  begin_screen_op(console);
  int column = current_column(console);
  // A text that does not fit in the rest of the row starts on a new one: at column 71 there is
  // room for 10 bytes, so 11 cause a line end first. At column 1 a long text is left to wrap. The
  // size is cast to int because the redirected column can pass 81 and make the room negative,
  // which an unsigned comparison would take for a huge number.
  if (static_cast<int>(text.size()) > (screen_cols + 1) - column && column != 1) line_end(console);
  for (char c : text) output_byte(console, static_cast<uint8_t>(c));
}

}  // namespace

void print_text(Console& console, std::string_view text) { print_bytes(console, text); }

void print_line(Console& console, std::string_view text) {
  print_bytes(console, text);
  line_end(console);
}

void toggle_key_labels(Console& console) {
  begin_screen_op(console);
  // The flag flips first, since both calls below read it.
  console.key_labels = !console.key_labels;
  redraw_row_25(console);
  refresh_status(console);
}

void toggle_printer_copy(Console& console) { console.printer_copy = !console.printer_copy; }

// The system's cursor takes the print position, so teletype output that follows starts there.
void show_cursor(Console& console, CursorShape shape) {
  console.screen.sys_row = console.row;
  console.screen.sys_col = console.col;
  console.screen.cursor_visible = true;
  console.screen.cursor_shape = shape;
}

void hide_cursor(Console& console) { console.screen.cursor_visible = false; }

void release_console(Console& console) {
  show_cursor(console, CursorShape::underline);
  present_screen(console);
}

void reclaim_console(Console& console, int row, int col) {
  console.row = row;
  console.col = col;
  console.screen.sys_row = row;
  console.screen.sys_col = col;
  hide_cursor(console);
  // Row 25 is outside the window, so printing resumes in column 1 of row 24 after a scroll.
  if (console.row >= screen_rows) model_line_end(console);
}

// On the console this moves the system's cursor, not the print position, and presents at once,
// where the print functions leave that to a later call.
void system_write(Console& console, std::string_view bytes) {
  if (!console.stdout_console) {
    host().write_stdout(bytes);
    return;
  }
  for (char c : bytes) teletype_byte(console, static_cast<uint8_t>(c));
  present_screen(console);
}

void present_screen(Console& console) { link_present(console.link, console.screen); }

void redraw_screen(Console& console) { display_invalidate(console.link.display); }

}  // namespace dialfrag
