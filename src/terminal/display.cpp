#include "terminal/display.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "terminal/cp437.h"
#include "terminal/sequences.h"

namespace dialfrag {
namespace {

constexpr uint8_t ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A terminal rings no faster than this: a bell sooner after the last one
// sent is dropped, so that a flood of refused keys is not a flood of bytes.
constexpr Nanos bell_interval_ns = 100'000'000;

void append_number(Display& display, int n) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  display.out.append(buf, end);
}

void invalidate_all(Display& display) {
  std::memset(display.valid, 0, sizeof display.valid);
  display.row = display.col = -1;
  display.attr = -1;
}

void set_pen(Display& display, uint8_t attr) {
  if (display.attr == attr) return;
  int fg = attr & 15, bg = (attr >> 4) & 7, blink = attr & 128;
  int old = display.attr;
  display.out.append(sequence::csi);
  bool first = true;
  auto part = [&](int n) {
    if (!first) display.out.push_back(sequence::number_separator);
    first = false;
    append_number(display, n);
  };
  if (old < 0 || (old & 15) != fg)
    part(fg < 8 ? sequence::foreground + ansi_of_pc[fg] : sequence::bright_foreground + ansi_of_pc[fg - 8]);
  if (old < 0 || ((old >> 4) & 7) != bg) part(sequence::background + ansi_of_pc[bg]);
  if (old < 0 || (old & 128) != blink) part(blink ? sequence::blink : sequence::steady);
  display.out.push_back(sequence::select_graphic);
  display.attr = attr;
}

void move_to(Display& display, int row, int col) {
  if (display.row == row && display.col == col) return;
  if (display.row == row && display.col >= 0 && col > display.col && col - display.col <= 4) {
    // Re-sending a few unchanged cells is shorter than a cursor move.
    bool same = true;
    for (int c = display.col; c < col; ++c)
      same = same && display.valid[row][c] && display.cells[row][c].attr == display.attr;
    if (same) {
      for (int c = display.col; c < col; ++c) display.out.append(cp437_glyph_utf8(display.cells[row][c].ch));
      display.col = col;
      return;
    }
  }
  display.out.append(sequence::csi);
  if (display.row == row && row >= 0) {
    append_number(display, col + 1);
    display.out.push_back(sequence::cursor_to_column);
  } else if (col == 0) {
    if (row != 0) append_number(display, row + 1);
    display.out.push_back(sequence::cursor_to_cell);
  } else {
    append_number(display, row + 1);
    display.out.push_back(sequence::number_separator);
    append_number(display, col + 1);
    display.out.push_back(sequence::cursor_to_cell);
  }
  display.row = row;
  display.col = col;
}

// A scroll of the text window in the model becomes one terminal scroll of
// rows 1 to 24; the rows it uncovers are drawn by the diff.
void apply_scrolls(Display& display, Screen& screen, int term_rows) {
  int k = screen.scrolls;
  screen.scrolls = 0;
  if (k <= 0 || k >= window_rows || term_rows < window_rows) return;
  display.out.append(sequence::text_window_region).append(sequence::csi);
  append_number(display, k);
  display.out.push_back(sequence::scroll_up);
  display.out.append(sequence::whole_screen_region);
  display.row = display.col = -1;
  std::memmove(display.cells[0], display.cells[k], sizeof(Cell) * screen_cols * (window_rows - k));
  std::memmove(display.valid[0], display.valid[k], sizeof(bool) * screen_cols * (window_rows - k));
  std::memset(display.valid[window_rows - k], 0, sizeof(bool) * screen_cols * k);
}

bool changed(const Display& display, const Screen& screen, int r, int c) {
  return !display.valid[r][c] || !(display.cells[r][c] == screen.cells[r][c]);
}

void draw_cell(Display& display, const Screen& screen, int r, int c, int term_rows, int term_cols) {
  Cell cell = screen.cells[r][c];
  move_to(display, r, c);
  set_pen(display, cell.attr);
  bool last_cell = r == term_rows - 1 && c == term_cols - 1;
  if (last_cell) display.out.append(sequence::autowrap_off);
  display.out.append(cp437_glyph_utf8(cell.ch));
  if (last_cell) display.out.append(sequence::autowrap_on);
  display.cells[r][c] = cell;
  display.valid[r][c] = true;
  ++display.col;
  if (display.col >= term_cols) display.row = display.col = -1;  // pending wrap: position unknown
}

void note_erased(Display& display, const Screen& screen, int r, int from, int to) {
  std::memcpy(&display.cells[r][from], &screen.cells[r][from], sizeof(Cell) * static_cast<std::size_t>(to - from));
  std::memset(&display.valid[r][from], 1, static_cast<std::size_t>(to - from));
}

// Erasing sends a run of blanks in a few bytes, on a terminal that fills the
// erased cells with the pen's background. The cursor stays where it is.
void erase_run(Display& display, const Screen& screen, int r, int from, int to, bool to_line_end) {
  move_to(display, r, from);
  set_pen(display, screen.cells[r][from].attr);
  if (to_line_end) {
    display.out.append(sequence::erase_to_row_end);
  } else {
    display.out.append(sequence::csi);
    append_number(display, to - from);
    display.out.push_back(sequence::erase_cells);
  }
  note_erased(display, screen, r, from, to);
}

bool blank(Cell cell) { return cell.ch == ' '; }

// The column from which the rest of the row is blanks of one colour (cols if
// its last cell is not a blank).
int blank_tail(const Screen& screen, int r, int cols) {
  uint8_t attr = screen.cells[r][cols - 1].attr;
  int t = cols;
  while (t > 0 && blank(screen.cells[r][t - 1]) && screen.cells[r][t - 1].attr == attr) --t;
  return t;
}

// A run of blanks inside a row is erased rather than sent once it is longer
// than the erase and the cursor move after it.
constexpr int min_erased_run = 12;

void draw_row(Display& display, const Screen& screen, int r, int cols, int term_rows, int term_cols) {
  int tail = blank_tail(screen, r, cols);
  // Erase to the end of the line only where the line ends with the model's row.
  bool line_end_exact = term_cols <= screen_cols;
  for (int c = 0; c < cols;) {
    if (c == tail) {
      bool any = false;
      for (int k = tail; k < cols && !any; ++k) any = changed(display, screen, r, k);
      if (!any) return;
      if (cols - tail > 3 && display.erases_in_colour) {
        erase_run(display, screen, r, tail, cols, line_end_exact);
        return;
      }
    }
    if (!changed(display, screen, r, c)) {
      ++c;
      continue;
    }
    Cell cell = screen.cells[r][c];
    if (blank(cell) && c < tail && display.erases_in_colour) {
      int end = c;
      while (end < tail && blank(screen.cells[r][end]) && screen.cells[r][end].attr == cell.attr) ++end;
      if (end - c >= min_erased_run) {
        erase_run(display, screen, r, c, end, false);
        c = end;
        continue;
      }
    }
    draw_cell(display, screen, r, c, term_rows, term_cols);
    ++c;
  }
}

// Rows from which the model holds nothing but blanks of one colour down to
// the last row shown; rows when there are none.
int blank_rows_from(const Screen& screen, int rows, int cols) {
  Cell blanks[screen_cols];
  std::fill_n(blanks, cols, Cell{' ', screen.cells[rows - 1][cols - 1].attr});
  const std::size_t row_bytes = sizeof(Cell) * static_cast<std::size_t>(cols);
  int from = rows;
  while (from > 0 && std::memcmp(screen.cells[from - 1], blanks, row_bytes) == 0) --from;
  return from;
}

bool row_changed(const Display& display, const Screen& screen, int r, int cols) {
  return std::memchr(display.valid[r], 0, static_cast<std::size_t>(cols)) != nullptr ||
         std::memcmp(display.cells[r], screen.cells[r], sizeof(Cell) * static_cast<std::size_t>(cols)) != 0;
}

void draw_cells(Display& display, const Screen& screen, int rows, int cols, int term_rows, int term_cols) {
  bool dirty[screen_rows];
  int last_dirty = -1;
  for (int r = 0; r < rows; ++r)
    if ((dirty[r] = row_changed(display, screen, r, cols))) last_dirty = r;
  if (last_dirty < 0) return;
  // Blank rows down to the bottom of the terminal go with one erase below,
  // where the terminal shows no more than the model.
  int erase_from = rows;
  if (term_rows <= screen_rows && term_cols <= screen_cols && display.erases_in_colour) {
    int from = blank_rows_from(screen, rows, cols);
    if (from <= last_dirty) erase_from = from;
  }
  for (int r = 0; r < erase_from; ++r)
    if (dirty[r]) draw_row(display, screen, r, cols, term_rows, term_cols);
  if (erase_from < rows) {
    move_to(display, erase_from, 0);
    set_pen(display, screen.cells[erase_from][0].attr);
    display.out.append(sequence::erase_below);
    for (int r = erase_from; r < rows; ++r) note_erased(display, screen, r, 0, cols);
  }
}

void place_cursor(Display& display, const Screen& screen, int term_rows, int term_cols) {
  int row = std::clamp(screen.sys_row, 1, std::min(screen_rows, term_rows)) - 1;
  int col = std::clamp(screen.sys_col, 1, std::min(screen_cols, term_cols)) - 1;
  int visible = screen.cursor_visible ? 1 : 0;
  if (visible && display.cursor_visible != 1) {
    // Hide while moving so the cursor never flashes at the old place.
    if (display.cursor_visible != 0) display.out.append(sequence::hide_cursor);
  }
  move_to(display, row, col);
  if (visible) {
    int shape = screen.cursor_shape == CursorShape::underline ? sequence::underline_cursor : sequence::block_cursor;
    if (display.cursor_shape != shape) {
      display.out.append(sequence::csi);
      append_number(display, shape);
      display.out.append(sequence::cursor_shape);
      display.cursor_shape = shape;
    }
  }
  if (display.cursor_visible != visible) {
    display.out.append(visible ? sequence::show_cursor : sequence::hide_cursor);
    display.cursor_visible = visible;
  }
}

void flush(Display& display) {
  if (display.out.empty()) return;
  host().write_terminal(display.out);
  display.out.clear();
}

}  // namespace

void display_start(Display& display) {
  display.out.clear();
  display.out.reserve(16384);
  invalidate_all(display);
  display.cursor_visible = -1;
  display.cursor_shape = -1;
  display.erases_in_colour = host().terminal_erases_in_colour();
  display.drawn = host().has_terminal() && host().terminal_moves_cursor();
}

namespace {

// While the status row is shown, it and the model's row 25 trade places for
// the drawing.
void trade_status_row(Screen& screen) {
  if (screen.status_shown) std::swap_ranges(screen.status, screen.status + screen_cols, screen.cells[screen_rows - 1]);
}

}  // namespace

void display_present(Display& display, Screen& screen) {
  if (!display.drawn) {
    screen.scrolls = 0;
    display.out.clear();
    return;
  }
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  if (screen.used) {
    apply_scrolls(display, screen, term_rows);
    trade_status_row(screen);
    draw_cells(display, screen, std::min(screen_rows, term_rows), std::min(screen_cols, term_cols), term_rows,
               term_cols);
    trade_status_row(screen);
  }
  place_cursor(display, screen, term_rows, term_cols);
  flush(display);
}

void display_invalidate(Display& display) {
  invalidate_all(display);
  display.cursor_visible = -1;
  display.cursor_shape = -1;
  if (display.drawn) display.out.append(sequence::blank_screen);
}

void display_forget_terminal_state(Display& display) {
  display.row = display.col = -1;
  display.attr = -1;
  display.cursor_visible = -1;
  display.cursor_shape = -1;
}

void ring_terminal_bell(Display& display) {
  Nanos now = host().now();
  if (display.bell_sent && now - display.last_bell < bell_interval_ns) return;
  display.bell_sent = true;
  display.last_bell = now;
  display.out.push_back(sequence::bell);
}

void display_raw(Display& display, std::string_view bytes) {
  if (display.drawn) display.out.append(bytes);
}

void display_flush(Display& display) {
  if (display.drawn) flush(display);
  else display.out.clear();
}

void display_finish(Display& display, Screen& screen, int end_row) {
  if (!display.drawn) {
    display.out.clear();
    return;
  }
  if (screen.used) display_present(display, screen);
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  if (end_row > std::min(screen_rows, term_rows)) {
    if (end_row <= term_rows) {
      move_to(display, end_row - 1, 0);  // a terminal taller than the screen has the row
    } else {
      move_to(display, term_rows - 1, 0);
      // The row the line feed brings in takes the default colours.
      display.out.append(sequence::row_below_last);
      display.attr = -1;
      display.row = display.col = -1;
    }
  }
  display.out.append(sequence::terminal_reset);
  display.attr = -1;
  flush(display);
}

}  // namespace dialfrag
