#include "terminal/display.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "platform/host.h"
#include "terminal/key_decoder.h"
#include "terminal/sequences.h"

namespace dialfrag {
namespace {

// What the terminal is known to show. Unknown cells, position and pen are
// sent again at the next present.
struct Drawn {
  Cell cells[screen_rows][screen_cols];
  bool valid[screen_rows][screen_cols];
  int row = -1;  // 0-based terminal cursor, -1 unknown
  int col = -1;
  int attr = -1;
  int cursor_visible = -1;
  int cursor_shape = -1;
  // The terminal fills erased cells with the pen's background (terminfo
  // bce); where it does not, blanks are written as spaces.
  bool erases_in_colour = true;
  std::string out;
};

Drawn drawn;

constexpr uint8_t ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(int n) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  drawn.out.append(buf, end);
}

void invalidate_all() {
  std::memset(drawn.valid, 0, sizeof drawn.valid);
  drawn.row = drawn.col = -1;
  drawn.attr = -1;
}

void set_pen(uint8_t attr) {
  if (drawn.attr == attr) return;
  int fg = attr & 15, bg = (attr >> 4) & 7, blink = attr & 128;
  int old = drawn.attr;
  drawn.out.append(sequence::csi);
  bool first = true;
  auto part = [&](int n) {
    if (!first) drawn.out.push_back(sequence::number_separator);
    first = false;
    append_number(n);
  };
  if (old < 0 || (old & 15) != fg)
    part(fg < 8 ? sequence::foreground + ansi_of_pc[fg] : sequence::bright_foreground + ansi_of_pc[fg - 8]);
  if (old < 0 || ((old >> 4) & 7) != bg) part(sequence::background + ansi_of_pc[bg]);
  if (old < 0 || (old & 128) != blink) part(blink ? sequence::blink : sequence::steady);
  drawn.out.push_back(sequence::select_graphic);
  drawn.attr = attr;
}

void move_to(int row, int col) {
  if (drawn.row == row && drawn.col == col) return;
  if (drawn.row == row && drawn.col >= 0 && col > drawn.col && col - drawn.col <= 4) {
    // Re-sending a few unchanged cells is shorter than a cursor move.
    bool same = true;
    for (int c = drawn.col; c < col; ++c)
      same = same && drawn.valid[row][c] && drawn.cells[row][c].attr == drawn.attr;
    if (same) {
      for (int c = drawn.col; c < col; ++c) drawn.out.append(cp437_glyph_utf8(drawn.cells[row][c].ch));
      drawn.col = col;
      return;
    }
  }
  drawn.out.append(sequence::csi);
  if (drawn.row == row && row >= 0) {
    append_number(col + 1);
    drawn.out.push_back(sequence::cursor_to_column);
  } else if (col == 0) {
    if (row != 0) append_number(row + 1);
    drawn.out.push_back(sequence::cursor_to_cell);
  } else {
    append_number(row + 1);
    drawn.out.push_back(sequence::number_separator);
    append_number(col + 1);
    drawn.out.push_back(sequence::cursor_to_cell);
  }
  drawn.row = row;
  drawn.col = col;
}

// A scroll of the text window in the model becomes one terminal scroll of
// rows 1 to 24; the rows it uncovers are drawn by the diff.
void apply_scrolls(int term_rows) {
  int k = console.scrolls;
  console.scrolls = 0;
  if (k <= 0 || k >= window_rows || term_rows < window_rows) return;
  drawn.out.append(sequence::text_window_region).append(sequence::csi);
  append_number(k);
  drawn.out.push_back(sequence::scroll_up);
  drawn.out.append(sequence::whole_screen_region);
  drawn.row = drawn.col = -1;
  std::memmove(drawn.cells[0], drawn.cells[k], sizeof(Cell) * screen_cols * (window_rows - k));
  std::memmove(drawn.valid[0], drawn.valid[k], sizeof(bool) * screen_cols * (window_rows - k));
  std::memset(drawn.valid[window_rows - k], 0, sizeof(bool) * screen_cols * k);
}

bool changed(int r, int c) { return !drawn.valid[r][c] || !(drawn.cells[r][c] == console.cells[r][c]); }

void draw_cell(int r, int c, int term_rows, int term_cols) {
  Cell cell = console.cells[r][c];
  move_to(r, c);
  set_pen(cell.attr);
  bool last_cell = r == term_rows - 1 && c == term_cols - 1;
  if (last_cell) drawn.out.append(sequence::autowrap_off);
  drawn.out.append(cp437_glyph_utf8(cell.ch));
  if (last_cell) drawn.out.append(sequence::autowrap_on);
  drawn.cells[r][c] = cell;
  drawn.valid[r][c] = true;
  ++drawn.col;
  if (drawn.col >= term_cols) drawn.row = drawn.col = -1;  // pending wrap: position unknown
}

void note_erased(int r, int from, int to) {
  for (int c = from; c < to; ++c) {
    drawn.cells[r][c] = console.cells[r][c];
    drawn.valid[r][c] = true;
  }
}

// Erasing sends a run of blanks in a few bytes, on a terminal that fills the
// erased cells with the pen's background. The cursor stays where it is.
void erase_run(int r, int from, int to, bool to_line_end) {
  move_to(r, from);
  set_pen(console.cells[r][from].attr);
  if (to_line_end) {
    drawn.out.append(sequence::erase_to_row_end);
  } else {
    drawn.out.append(sequence::csi);
    append_number(to - from);
    drawn.out.push_back(sequence::erase_cells);
  }
  note_erased(r, from, to);
}

bool blank(Cell cell) { return cell.ch == ' '; }

// The column from which the rest of the row is blanks of one colour (cols if
// its last cell is not a blank).
int blank_tail(int r, int cols) {
  uint8_t attr = console.cells[r][cols - 1].attr;
  int t = cols;
  while (t > 0 && blank(console.cells[r][t - 1]) && console.cells[r][t - 1].attr == attr) --t;
  return t;
}

// A run of blanks inside a row is erased rather than sent once it is longer
// than the erase and the cursor move after it.
constexpr int min_erased_run = 12;

void draw_row(int r, int cols, int term_rows, int term_cols) {
  int tail = blank_tail(r, cols);
  // Erase to the end of the line only where the line ends with the model's row.
  bool line_end_exact = term_cols <= screen_cols;
  for (int c = 0; c < cols;) {
    if (c == tail) {
      bool any = false;
      for (int k = tail; k < cols && !any; ++k) any = changed(r, k);
      if (!any) return;
      if (cols - tail > 3 && drawn.erases_in_colour) {
        erase_run(r, tail, cols, line_end_exact);
        return;
      }
    }
    if (!changed(r, c)) {
      ++c;
      continue;
    }
    Cell cell = console.cells[r][c];
    if (blank(cell) && c < tail && drawn.erases_in_colour) {
      int end = c;
      while (end < tail && blank(console.cells[r][end]) && console.cells[r][end].attr == cell.attr) ++end;
      if (end - c >= min_erased_run) {
        erase_run(r, c, end, false);
        c = end;
        continue;
      }
    }
    draw_cell(r, c, term_rows, term_cols);
    ++c;
  }
}

// Rows from which the model holds nothing but blanks of one colour down to
// the last row shown; rows when there are none.
int blank_rows_from(int rows, int cols) {
  int from = rows;
  uint8_t attr = console.cells[rows - 1][cols - 1].attr;
  while (from > 0) {
    int r = from - 1;
    bool all = true;
    for (int c = 0; c < cols && all; ++c) all = blank(console.cells[r][c]) && console.cells[r][c].attr == attr;
    if (!all) break;
    from = r;
  }
  return from;
}

bool row_changed(int r, int cols) {
  return std::memchr(drawn.valid[r], 0, static_cast<std::size_t>(cols)) != nullptr ||
         std::memcmp(drawn.cells[r], console.cells[r], sizeof(Cell) * static_cast<std::size_t>(cols)) != 0;
}

void draw_cells(int rows, int cols, int term_rows, int term_cols) {
  bool dirty[screen_rows];
  int last_dirty = -1;
  for (int r = 0; r < rows; ++r)
    if ((dirty[r] = row_changed(r, cols))) last_dirty = r;
  if (last_dirty < 0) return;
  // Blank rows down to the bottom of the terminal go with one erase below,
  // where the terminal shows no more than the model.
  int erase_from = rows;
  if (term_rows <= screen_rows && term_cols <= screen_cols && drawn.erases_in_colour) {
    int from = blank_rows_from(rows, cols);
    if (from <= last_dirty) erase_from = from;
  }
  for (int r = 0; r < erase_from; ++r)
    if (dirty[r]) draw_row(r, cols, term_rows, term_cols);
  if (erase_from < rows) {
    move_to(erase_from, 0);
    set_pen(console.cells[erase_from][0].attr);
    drawn.out.append(sequence::erase_below);
    for (int r = erase_from; r < rows; ++r) note_erased(r, 0, cols);
  }
}

void place_cursor(int term_rows, int term_cols) {
  int row = std::clamp(console.sys_row, 1, std::min(screen_rows, term_rows)) - 1;
  int col = std::clamp(console.sys_col, 1, std::min(screen_cols, term_cols)) - 1;
  int visible = console.cursor_visible ? 1 : 0;
  if (visible && drawn.cursor_visible != 1) {
    // Hide while moving so the cursor never flashes at the old place.
    if (drawn.cursor_visible != 0) drawn.out.append(sequence::hide_cursor);
  }
  move_to(row, col);
  if (visible) {
    int shape = console.cursor_shape == CursorShape::underline ? sequence::underline_cursor : sequence::block_cursor;
    if (drawn.cursor_shape != shape) {
      drawn.out.append(sequence::csi);
      append_number(shape);
      drawn.out.append(sequence::cursor_shape);
      drawn.cursor_shape = shape;
    }
  }
  if (drawn.cursor_visible != visible) {
    drawn.out.append(visible ? sequence::show_cursor : sequence::hide_cursor);
    drawn.cursor_visible = visible;
  }
}

void flush() {
  if (drawn.out.empty()) return;
  host().write_terminal(drawn.out);
  drawn.out.clear();
}

}  // namespace

void display_start() {
  drawn.out.clear();
  drawn.out.reserve(16384);
  invalidate_all();
  drawn.cursor_visible = -1;
  drawn.cursor_shape = -1;
  drawn.erases_in_colour = host().terminal_erases_in_colour();
}

void display_present() {
  if (!host().has_terminal()) {
    console.scrolls = 0;
    drawn.out.clear();
    return;
  }
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  if (console.used) {
    apply_scrolls(term_rows);
    draw_cells(std::min(screen_rows, term_rows), std::min(screen_cols, term_cols), term_rows, term_cols);
  }
  place_cursor(term_rows, term_cols);
  flush();
}

void display_invalidate() {
  invalidate_all();
  drawn.cursor_visible = -1;
  drawn.cursor_shape = -1;
  if (host().has_terminal()) drawn.out.append(sequence::blank_screen);
}

void display_forget_terminal_state() {
  drawn.row = drawn.col = -1;
  drawn.attr = -1;
  drawn.cursor_visible = -1;
  drawn.cursor_shape = -1;
}

void display_bell() {
  if (host().has_terminal()) drawn.out.push_back(sequence::bell);
}

void display_raw(std::string_view bytes) {
  if (host().has_terminal()) drawn.out.append(bytes);
}

void display_finish(int end_row) {
  if (!host().has_terminal()) {
    drawn.out.clear();
    return;
  }
  if (console.used) display_present();
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  if (end_row > std::min(screen_rows, term_rows)) {
    if (end_row <= term_rows) {
      move_to(end_row - 1, 0);  // a terminal taller than the screen has the row
    } else {
      move_to(term_rows - 1, 0);
      // The row the line feed brings in takes the default colours.
      drawn.out.append(sequence::row_below_last);
      drawn.attr = -1;
      drawn.row = drawn.col = -1;
    }
  }
  drawn.out.append(sequence::terminal_reset);
  drawn.attr = -1;
  flush();
}

}  // namespace dialfrag
