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

// The pen after an SGR reset: the terminal's own colours, no blink.
constexpr int default_pen = 0x100;

void append_number(Display& display, int n) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  display.out.append(buf, end);
}

int digits(int n) {
  int d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

void invalidate_all(Display& display) {
  std::memset(display.valid, 0, sizeof display.valid);
  display.row = display.col = -1;
  display.attr = -1;
}

bool bright(int attr) { return (attr & 8) != 0; }

void set_pen(Display& display, uint8_t attr) {
  if (display.attr == attr) return;
  int fg = attr & 15, bg = (attr >> 4) & 7, blink = attr & 128;
  int old = display.attr;
  const bool by_bold = display.traits.bright_by_bold;
  // An unknown pen is reset first, by an empty first number, so that no
  // mode another program left (bold, reverse) stays; after a reset the
  // colours are the terminal's own and blink is off. A terminal that knows
  // no SGR 22 or 25 turns bold or blink off by the reset too.
  bool reset = old < 0;
  if (!reset && old != default_pen && !display.traits.attributes_off)
    reset = ((old & 128) && !blink) || (by_bold && bright(old) && !bright(attr));
  bool fresh = reset || old == default_pen;
  bool first = !reset;
  display.out.append(sequence::csi);
  auto part = [&](int n) {
    if (!first) display.out.push_back(sequence::number_separator);
    first = false;
    append_number(display, n);
  };
  if (by_bold) {
    // Eight colours: bright is bold with the colour, and bold is turned
    // off again before a normal foreground, so that it never sticks.
    if (bright(attr) && (fresh || !bright(old))) part(sequence::bold);
    if (!fresh && bright(old) && !bright(attr)) part(sequence::normal_intensity);
    if (fresh || (old & 7) != (fg & 7)) part(sequence::foreground + ansi_of_pc[fg & 7]);
  } else if (fresh || (old & 15) != fg) {
    part(fg < 8 ? sequence::foreground + ansi_of_pc[fg] : sequence::bright_foreground + ansi_of_pc[fg - 8]);
  }
  if (fresh || ((old >> 4) & 7) != bg) part(sequence::background + ansi_of_pc[bg]);
  if (fresh ? blink != 0 : (old & 128) != blink) part(blink ? sequence::blink : sequence::steady);
  display.out.push_back(sequence::select_graphic);
  display.attr = attr;
}

// Bytes of the glyphs of cells from..to-1 of a row, where the terminal is
// known to show them in the pen's colours (so that sending them again moves
// the cursor over them); -1 where it is not.
int resend_bytes(const Display& display, int row, int from, int to) {
  if (row >= screen_rows || to - from > 8) return -1;
  int n = 0;
  for (int c = from; c < to; ++c) {
    if (!display.valid[row][c] || display.cells[row][c].attr != display.attr) return -1;
    n += static_cast<int>(cp437_glyph_utf8(display.cells[row][c].ch).size());
  }
  return n;
}

// A way along a row, from one column to another, and its length in bytes.
enum class Along : uint8_t { stay, carriage_return, backspaces, resend, return_and_resend, to_column };
struct AlongRow {
  Along how;
  int bytes;
};

AlongRow along_row(const Display& display, int row, int from, int to) {
  if (to == from) return {Along::stay, 0};
  if (to == 0) return {Along::carriage_return, 1};
  // Without CHA the way to a column is an address, or one of the short ways.
  AlongRow best{Along::to_column, display.traits.moves_to_column ? 3 + digits(to + 1) : 1000};
  if (to < from && from - to < best.bytes) best = {Along::backspaces, from - to};
  if (to > from) {
    int n = resend_bytes(display, row, from, to);
    if (n >= 0 && n < best.bytes) best = {Along::resend, n};
  }
  int n = resend_bytes(display, row, 0, to);
  if (n >= 0 && 1 + n < best.bytes) best = {Along::return_and_resend, 1 + n};
  return best;
}

void append_glyphs(Display& display, int row, int from, int to) {
  for (int c = from; c < to; ++c) display.out.append(cp437_glyph_utf8(display.cells[row][c].ch));
}

void go_along_row(Display& display, int row, int from, int to, Along how) {
  switch (how) {
    case Along::stay: break;
    case Along::carriage_return: display.out.push_back('\r'); break;
    case Along::backspaces: display.out.append(static_cast<std::size_t>(from - to), '\b'); break;
    case Along::resend: append_glyphs(display, row, from, to); break;
    case Along::return_and_resend:
      display.out.push_back('\r');
      append_glyphs(display, row, 0, to);
      break;
    case Along::to_column:
      display.out.append(sequence::csi);
      append_number(display, to + 1);
      display.out.push_back(sequence::cursor_to_column);
      break;
  }
}

// CSI n A or B: n rows up or down, the column kept (n omitted for one).
int vertical_bytes(int n) { return n == 1 ? 3 : 3 + digits(n); }

void go_vertically(Display& display, int n, char final_byte) {
  display.out.append(sequence::csi);
  if (n != 1) append_number(display, n);
  display.out.push_back(final_byte);
}

// The cursor goes by the shortest of: an address, a way along its row, a
// carriage return and line feeds to the rows below, or a move up or down
// that keeps the column, then along the row. Line feeds and vertical moves
// only with the whole screen as the scroll region: the target row is a row
// of the terminal, so no line feed on the way starts at its bottom margin.
// Line feeds always come after a carriage return (or at column 1), so that
// they mean the same with or without the output translation of a cooked
// terminal.
void move_to(Display& display, int row, int col) {
  if (display.row == row && display.col == col) return;
  enum class Way : uint8_t { address, home_and_whole_region, along, line_feeds, down, up } way = Way::address;
  int best = row == 0 && col == 0 ? 3 : col == 0 ? 3 + digits(row + 1) : 4 + digits(row + 1) + digits(col + 1);
  // DECSTBM homes the cursor: where the region is not known, a home that
  // also makes it the whole screen costs no more.
  if (row == 0 && col == 0 && !display.region_whole) way = Way::home_and_whole_region;  // never without csr
  AlongRow along{Along::stay, 0};
  if (display.row >= 0 && display.col >= 0) {
    auto consider = [&](Way w, int bytes, AlongRow a) {
      if (bytes + a.bytes < best) {
        best = bytes + a.bytes;
        way = w;
        along = a;
      }
    };
    if (row == display.row) {
      consider(Way::along, 0, along_row(display, row, display.col, col));
    } else if (display.region_whole && row > display.row) {
      int feeds = row - display.row;
      consider(Way::line_feeds, (display.col != 0 ? 1 : 0) + feeds, along_row(display, row, 0, col));
      consider(Way::down, vertical_bytes(feeds), along_row(display, row, display.col, col));
    } else if (display.region_whole) {
      consider(Way::up, vertical_bytes(display.row - row), along_row(display, row, display.col, col));
    }
  }
  switch (way) {
    case Way::home_and_whole_region:
      display.out.append(sequence::whole_screen_region);
      display.region_whole = true;
      break;
    case Way::address:
      display.out.append(sequence::csi);
      if (col == 0) {
        if (row != 0) append_number(display, row + 1);
      } else {
        append_number(display, row + 1);
        display.out.push_back(sequence::number_separator);
        append_number(display, col + 1);
      }
      display.out.push_back(sequence::cursor_to_cell);
      break;
    case Way::along: go_along_row(display, row, display.col, col, along.how); break;
    case Way::line_feeds:
      if (display.col != 0) display.out.push_back('\r');
      display.out.append(static_cast<std::size_t>(row - display.row), '\n');
      go_along_row(display, row, 0, col, along.how);
      break;
    case Way::down:
      go_vertically(display, row - display.row, sequence::cursor_down);
      go_along_row(display, row, display.col, col, along.how);
      break;
    case Way::up:
      go_vertically(display, display.row - row, sequence::cursor_up);
      go_along_row(display, row, display.col, col, along.how);
      break;
  }
  display.row = row;
  display.col = col;
}

// The region's bottom row stays where it is unknown: a terminal without a
// scroll region has none but the whole screen.
void forget_region(Display& display) { display.region_whole = !display.traits.scroll_region; }

// A scroll of the text window in the model becomes one terminal scroll of
// rows 1 to 24, in the sequences the terminal's entry names: SU (indn);
// else the shorter of deleting k rows at the region's top (dl) and k line
// feeds at its bottom row. Without a scroll region nothing moves, and the
// diff draws the rows again. The rows a scroll uncovers are drawn by the diff.
void apply_scrolls(Display& display, Screen& screen, int term_rows) {
  int k = screen.scrolls;
  screen.scrolls = 0;
  const TerminalTraits& t = display.traits;
  if (k <= 0 || k >= window_rows || term_rows < window_rows || !t.scroll_region) return;
  display.out.append(sequence::text_window_region);  // the cursor at its top row
  const int delete_bytes = k == 1 ? 3 : 3 + digits(k);
  const int feed_bytes = 3 + digits(window_rows) + k;
  if (t.scrolls_by_count) {
    display.out.append(sequence::csi);
    append_number(display, k);
    display.out.push_back(sequence::scroll_up);
  } else if (t.deletes_rows && delete_bytes <= feed_bytes) {
    go_vertically(display, k, sequence::delete_rows);
  } else {
    display.out.append(sequence::csi);
    append_number(display, window_rows);
    display.out.push_back(sequence::cursor_to_cell);
    display.out.append(static_cast<std::size_t>(k), '\n');
  }
  display.out.append(sequence::whole_screen_region);
  display.region_whole = true;
  display.row = display.col = 0;  // DECSTBM homes the cursor
  std::memmove(display.cells[0], display.cells[k], sizeof(Cell) * screen_cols * (window_rows - k));
  std::memmove(display.valid[0], display.valid[k], sizeof(bool) * screen_cols * (window_rows - k));
  std::memset(display.valid[window_rows - k], 0, sizeof(bool) * screen_cols * k);
}

bool changed(const Display& display, const Screen& screen, int r, int c) {
  return !display.valid[r][c] || !(display.cells[r][c] == screen.cells[r][c]);
}

void draw_cell(Display& display, const Screen& screen, int r, int c, int term_rows, int term_cols) {
  Cell cell = screen.cells[r][c];
  bool last_cell = r == term_rows - 1 && c == term_cols - 1;
  const TerminalTraits& t = display.traits;
  if (last_cell && !t.autowrap_modes && t.wraps_at_once) {
    // Writing the last cell would scroll the screen at once: it is written
    // one column to the left and pushed into place by inserting its
    // neighbour in front of it; without an insert it is left undrawn.
    if (c == 0 || !t.inserts_cells) return;
    Cell left = screen.cells[r][c - 1];
    move_to(display, r, c - 1);
    set_pen(display, cell.attr);
    display.out.append(cp437_glyph_utf8(cell.ch));
    display.out.push_back('\b');
    set_pen(display, left.attr);
    display.out.append(sequence::insert_cell);
    display.out.append(cp437_glyph_utf8(left.ch));
    display.cells[r][c - 1] = left;
    display.valid[r][c - 1] = true;
    display.cells[r][c] = cell;
    display.valid[r][c] = true;
    display.row = r;
    display.col = c;
    return;
  }
  move_to(display, r, c);
  set_pen(display, cell.attr);
  bool autowrap_off = last_cell && t.autowrap_modes;
  if (autowrap_off) display.out.append(sequence::autowrap_off);
  display.out.append(cp437_glyph_utf8(cell.ch));
  if (autowrap_off) display.out.append(sequence::autowrap_on);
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
      if (cols - tail > 3 && display.erases_in_colour && (line_end_exact || display.traits.erases_cells)) {
        erase_run(display, screen, r, tail, cols, line_end_exact);
        return;
      }
    }
    if (!changed(display, screen, r, c)) {
      ++c;
      continue;
    }
    Cell cell = screen.cells[r][c];
    if (blank(cell) && c < tail && display.erases_in_colour && display.traits.erases_cells) {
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

// The attribute most of the blanks of rows from..rows-1 have, and how many
// blanks have it.
struct CommonBlank {
  uint8_t attr;
  int count;
};

CommonBlank commonest_blank(const Screen& screen, int from, int rows, int cols) {
  int count[256] = {};
  for (int r = from; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (blank(screen.cells[r][c])) ++count[screen.cells[r][c].attr];
  const int* most = std::max_element(count, count + 256);
  return {static_cast<uint8_t>(most - count), *most};
}

// What drawing may change of the display, from a row down.
struct Saved {
  Cell cells[screen_rows][screen_cols];
  bool valid[screen_rows][screen_cols];
  int row, col, attr;
  bool region_whole;
};

void save_rows(const Display& display, Saved& saved, int from, int rows) {
  std::memcpy(saved.cells[from], display.cells[from], sizeof(Cell) * screen_cols * (rows - from));
  std::memcpy(saved.valid[from], display.valid[from], sizeof(bool) * screen_cols * (rows - from));
  saved.row = display.row;
  saved.col = display.col;
  saved.attr = display.attr;
  saved.region_whole = display.region_whole;
}

void restore_rows(Display& display, const Saved& saved, int from, int rows) {
  std::memcpy(display.cells[from], saved.cells[from], sizeof(Cell) * screen_cols * (rows - from));
  std::memcpy(display.valid[from], saved.valid[from], sizeof(bool) * screen_cols * (rows - from));
  display.row = saved.row;
  display.col = saved.col;
  display.attr = saved.attr;
  display.region_whole = saved.region_whole;
}

// The rows that changed drawn one by one, then the blank rows from
// erase_from down with one erase below.
void draw_rows_then_erase(Display& display, const Screen& screen, const bool* dirty, int erase_from, int rows, int cols,
                          int term_rows, int term_cols) {
  for (int r = 0; r < erase_from; ++r)
    if (dirty[r]) draw_row(display, screen, r, cols, term_rows, term_cols);
  if (erase_from < rows) {
    move_to(display, erase_from, 0);
    set_pen(display, screen.cells[erase_from][0].attr);
    display.out.append(sequence::erase_below);
    for (int r = erase_from; r < rows; ++r) note_erased(display, screen, r, 0, cols);
  }
}

// The screen from row `from` down erased at once, and the rows drawn over it.
void draw_over_erase(Display& display, const Screen& screen, Cell erased, int from, int rows, int cols, int term_rows,
                     int term_cols) {
  move_to(display, from, 0);
  set_pen(display, erased.attr);
  display.out.append(sequence::erase_below);
  for (int r = from; r < rows; ++r) {
    std::fill_n(display.cells[r], cols, erased);
    std::memset(display.valid[r], 1, static_cast<std::size_t>(cols));
  }
  for (int r = from; r < rows; ++r)
    if (row_changed(display, screen, r, cols)) draw_row(display, screen, r, cols, term_rows, term_cols);
}

// Both ways drawn, from the first changed row down, and the shorter one
// kept: row by row, or over one erase in the colour of most of the blanks
// (a full screen of text on blanks). Both leave the display knowing every
// cell the same way; only the cursor and the pen differ.
void draw_the_shorter_way(Display& display, const Screen& screen, const bool* dirty, int first_dirty, int erase_from,
                          int rows, int cols, int term_rows, int term_cols) {
  const CommonBlank common = commonest_blank(screen, first_dirty, rows, cols);
  if (common.count < rows - first_dirty) {  // too few blanks for one erase to win
    draw_rows_then_erase(display, screen, dirty, erase_from, rows, cols, term_rows, term_cols);
    return;
  }
  Saved saved;
  save_rows(display, saved, first_dirty, rows);
  const std::size_t start = display.out.size();
  draw_rows_then_erase(display, screen, dirty, erase_from, rows, cols, term_rows, term_cols);
  display.other_way.assign(display.out, start);
  const int row = display.row, col = display.col, attr = display.attr;
  const bool region_whole = display.region_whole;

  display.out.resize(start);
  restore_rows(display, saved, first_dirty, rows);
  draw_over_erase(display, screen, Cell{' ', common.attr}, first_dirty, rows, cols, term_rows, term_cols);
  if (display.out.size() - start <= display.other_way.size()) return;
  display.out.resize(start);
  display.out.append(display.other_way);
  display.row = row;
  display.col = col;
  display.attr = attr;
  display.region_whole = region_whole;
}

void draw_cells(Display& display, const Screen& screen, int rows, int cols, int term_rows, int term_cols) {
  bool dirty[screen_rows];
  int first_dirty = -1, last_dirty = -1, dirty_rows = 0;
  for (int r = 0; r < rows; ++r)
    if ((dirty[r] = row_changed(display, screen, r, cols))) {
      if (first_dirty < 0) first_dirty = r;
      last_dirty = r;
      ++dirty_rows;
    }
  if (last_dirty < 0) return;
  // Erasing to the end of the screen is for a terminal that shows no more
  // than the model.
  const bool erase_below = term_rows <= screen_rows && term_cols <= screen_cols && display.erases_in_colour;
  // Blank rows down to the bottom go with one erase below.
  int erase_from = rows;
  if (erase_below) {
    int from = blank_rows_from(screen, rows, cols);
    if (from <= last_dirty) erase_from = from;
  }
  if (erase_below && dirty_rows > 1 && erase_from > first_dirty)
    draw_the_shorter_way(display, screen, dirty, first_dirty, erase_from, rows, cols, term_rows, term_cols);
  else draw_rows_then_erase(display, screen, dirty, erase_from, rows, cols, term_rows, term_cols);
}

void hide_terminal_cursor(Display& display) {
  if (display.cursor_visible == 0) return;
  if (display.traits.hides_cursor) display.out.append(sequence::hide_cursor);
  display.cursor_visible = 0;
}

// The cursor's shape in the terminal's sequence: DECSCUSR, or the Linux
// console's own; none where the entry names neither.
void set_cursor_shape(Display& display, CursorShape shape) {
  const TerminalTraits& t = display.traits;
  int n = shape == CursorShape::underline ? 0 : 1;
  if (display.cursor_shape == n) return;
  display.cursor_shape = n;
  if (t.console_cursor) {
    display.out.append(shape == CursorShape::underline ? sequence::console_underline_cursor
                                                       : sequence::console_half_block_cursor);
  } else if (t.cursor_shapes) {
    display.out.append(sequence::csi);
    append_number(display, shape == CursorShape::underline ? sequence::underline_cursor : sequence::block_cursor);
    display.out.append(sequence::cursor_shape);
  }
}

// The cursor goes to the system's cursor position, shown or not; a hidden
// cursor was hidden before the drawing. A position the terminal is too small
// to have keeps the cursor hidden: shown, it would stand in another cell.
void place_cursor(Display& display, const Screen& screen, int term_rows, int term_cols) {
  int row = std::clamp(screen.sys_row, 1, std::min(screen_rows, term_rows)) - 1;
  int col = std::clamp(screen.sys_col, 1, std::min(screen_cols, term_cols)) - 1;
  move_to(display, row, col);
  if (!screen.cursor_visible) return;
  if (std::min(screen.sys_row, screen_rows) > term_rows || std::min(screen.sys_col, screen_cols) > term_cols) {
    hide_terminal_cursor(display);
    return;
  }
  set_cursor_shape(display, screen.cursor_shape);
  if (display.cursor_visible != 1) {
    if (display.traits.hides_cursor) display.out.append(sequence::show_cursor);
    display.cursor_visible = 1;
  }
}

// While the status row is shown, it and the model's row 25 trade places for
// the drawing.
void trade_status_row(Screen& screen) {
  if (screen.status_shown) std::swap_ranges(screen.status, screen.status + screen_cols, screen.cells[screen_rows - 1]);
}

void present(Display& display, Screen& screen, int term_rows, int term_cols) {
  // A cursor to be hidden goes before the drawing, which moves it; one to be
  // shown comes back once it is in place.
  if (!screen.cursor_visible) hide_terminal_cursor(display);
  if (screen.used) {
    apply_scrolls(display, screen, term_rows);
    trade_status_row(screen);
    draw_cells(display, screen, std::min(screen_rows, term_rows), std::min(screen_cols, term_cols), term_rows,
               term_cols);
    trade_status_row(screen);
  }
  place_cursor(display, screen, term_rows, term_cols);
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
  display.other_way.reserve(16384);
  invalidate_all(display);
  display.cursor_visible = -1;
  display.cursor_shape = -1;
  display.traits = host().terminal_traits();
  forget_region(display);
  display.erases_in_colour = host().terminal_erases_in_colour();
  display.drawn = host().has_terminal() && host().terminal_moves_cursor();
}

void display_present(Display& display, Screen& screen) {
  if (!display.drawn) {
    screen.scrolls = 0;
    display.out.clear();
    return;
  }
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  present(display, screen, term_rows, term_cols);
  flush(display);
}

void display_invalidate(Display& display) {
  invalidate_all(display);
  display.cursor_visible = -1;
  display.cursor_shape = -1;
  forget_region(display);  // a resize or another program may have set one
  if (display.drawn) {
    display.out.append(sequence::blank_screen);
    display.attr = default_pen;
  }
}

void display_forget_terminal_state(Display& display) {
  display.row = display.col = -1;
  display.attr = -1;
  display.cursor_visible = -1;
  display.cursor_shape = -1;
  forget_region(display);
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

std::string_view terminal_reset(const Display& display) {
  return display.traits.console_cursor ? sequence::console_terminal_reset : sequence::terminal_reset;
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
  int term_rows = 25, term_cols = 80;
  host().terminal_size(term_rows, term_cols);
  if (screen.used) present(display, screen, term_rows, term_cols);
  if (end_row > std::min(screen_rows, term_rows)) {
    if (end_row <= term_rows) {
      move_to(display, end_row - 1, 0);  // a terminal taller than the screen has the row
    } else {
      move_to(display, term_rows - 1, 0);
      // The row the line feed brings in takes the default colours.
      display.out.append(sequence::row_below_last);
      display.attr = default_pen;
      display.row = display.col = -1;
    }
  }
  // The terminal's own colours and cursor shape, the cursor shown: what the
  // handlers of signals and stops send in one piece, here without what the
  // terminal has already.
  if (display.attr != default_pen) display.out.append(sequence::default_colours);
  if (display.traits.console_cursor) display.out.append(sequence::console_own_cursor);
  else if (display.traits.cursor_shapes) display.out.append(sequence::terminal_cursor_shape);
  if (display.cursor_visible != 1 && display.traits.hides_cursor) display.out.append(sequence::show_cursor);
  display.attr = default_pen;
  display.cursor_visible = 1;
  display.cursor_shape = -1;
  flush(display);
}

}  // namespace dialfrag
