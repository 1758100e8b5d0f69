#include "support/terminal_check.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "support/same_bytes.h"
#include "terminal/cp437.h"

namespace dialfrag::test {
namespace {

// The code point each byte is shown as, worked out once.
const std::array<uint32_t, 256>& glyph_code_points() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = decode_utf8(cp437_glyph_utf8(static_cast<uint8_t>(b))).front();
    return t;
  }();
  return table;
}

std::string place(int row, int col) { return std::to_string(row) + "," + std::to_string(col); }

bool on_model(int r, int c) { return r >= 0 && r < screen_rows && c >= 0 && c < screen_cols; }

// What a terminal cell shows, in the model's terms.
struct Reading {
  uint32_t code_point;
  int width, fg, bg;
  bool blink;
};

Reading read_cell(VTermScreen* screen, int r, int c) {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
  int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
  int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -1;
  return {cell.chars[0] ? cell.chars[0] : ' ', cell.width, pc_colour(fg), bg > 7 ? -1 : pc_colour(bg),
          cell.attrs.blink != 0};
}

bool shows(const Reading& got, Cell want) {
  return got.code_point == glyph_code_points()[want.ch] && got.width == 1 && got.fg == (want.attr & 15) &&
         got.bg == ((want.attr >> 4) & 7) && got.blink == ((want.attr & 128) != 0);
}

// The column from which the model's row is blanks of one attribute to the
// edge (cols when its last cell is no blank).
int blank_tail(const Screen& model, int r, int cols) {
  const uint8_t attr = model.cells[r][cols - 1].attr;
  int t = cols;
  while (t > 0 && model.cells[r][t - 1].ch == ' ' && model.cells[r][t - 1].attr == attr) --t;
  return t;
}

}  // namespace

TerminalCheck::TerminalCheck(int rows, int cols) : terminal_(rows, cols) {
  terminal_.report_changes(this);
  forget_all();
}

void TerminalCheck::changed(VTermRect rect) {
  const int from = std::max(rect.start_col, 0), to = std::min(rect.end_col, screen_cols);
  if (from >= to) return;
  for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, screen_rows); ++r)
    std::fill(&known_[r][from], &known_[r][to], false);
}

// A scroll: what was known of the source is now known of the destination.
// Rows and columns are taken in the order that reads each source cell before
// it is overwritten, as memmove does. A scroll moves whole rows (dc is 0), a
// row's known cells at a time.
void TerminalCheck::moved(VTermRect dest, VTermRect src) {
  const int dr = src.start_row - dest.start_row, dc = src.start_col - dest.start_col;
  const int rows = dest.end_row - dest.start_row, cols = dest.end_col - dest.start_col;
  const int from = std::max(dest.start_col, 0), to = std::min(dest.end_col, screen_cols);
  for (int i = 0; i < rows; ++i) {
    const int r = dr > 0 ? dest.start_row + i : dest.end_row - 1 - i;
    if (dc == 0) {
      if (r < 0 || r >= screen_rows || from >= to) continue;
      if (r + dr < 0 || r + dr >= screen_rows) {
        std::fill(&known_[r][from], &known_[r][to], false);
      } else {
        std::copy(&known_[r + dr][from], &known_[r + dr][to], &known_[r][from]);
        std::copy(&cells_[r + dr][from], &cells_[r + dr][to], &cells_[r][from]);
      }
      continue;
    }
    for (int j = 0; j < cols; ++j) {
      const int c = dc > 0 ? dest.start_col + j : dest.end_col - 1 - j;
      if (!on_model(r, c)) continue;
      const bool from_model = on_model(r + dr, c + dc);
      known_[r][c] = from_model && known_[r + dr][c + dc];
      if (from_model) cells_[r][c] = cells_[r + dr][c + dc];
    }
  }
}

void TerminalCheck::forget_all() { std::memset(known_, 0, sizeof known_); }

void TerminalCheck::resize(int rows, int cols) {
  terminal_.resize(rows, cols);
  forget_all();
}

void TerminalCheck::feed(std::string& bytes) {
  terminal_.feed(bytes);
  bytes.clear();
  terminal_.take_answers();  // answers to queries are not wanted here
}

std::string TerminalCheck::cell_difference(const Screen& model, int r, int c) const {
  const Reading got = read_cell(terminal_.vterm_screen(), r, c);
  const Cell want = model.cells[r][c];
  if (shows(got, want)) return {};
  return "terminal cell " + place(r + 1, c + 1) + " shows U+" + std::to_string(got.code_point) + " fg " +
         std::to_string(got.fg) + " bg " + std::to_string(got.bg) + " blink " + std::to_string(got.blink) +
         ", the model holds byte " + std::to_string(want.ch) + " attr " + std::to_string(want.attr);
}

bool TerminalCheck::shows_blank_tail(const Screen& model, int r, int from, int cols) const {
  // Erased cells hold no character at all; their colours are those of the
  // first, running unchanged to the last one, which is read on its own
  // (libvterm versions differ on whether the extent's end is inclusive).
  VTermScreen* screen = terminal_.vterm_screen();
  if (from >= cols - 1 || !vterm_screen_is_eol(screen, VTermPos{r, from})) return false;
  if (!shows(read_cell(screen, r, from), model.cells[r][from]) ||
      !shows(read_cell(screen, r, cols - 1), model.cells[r][cols - 1]))
    return false;
  VTermRect extent{r, r + 1, from, cols};
  vterm_screen_get_attrs_extent(
      screen, &extent, VTermPos{r, from},
      VTermAttrMask(VTERM_ATTR_FOREGROUND_MASK | VTERM_ATTR_BACKGROUND_MASK | VTERM_ATTR_BLINK_MASK));
  return extent.start_col <= from && extent.end_col >= cols - 1;
}

std::string TerminalCheck::difference(const Screen& model) {
  VTermScreen* screen = terminal_.vterm_screen();
  vterm_screen_flush_damage(screen);
  const int rows = std::min(terminal_.rows(), screen_rows), cols = std::min(terminal_.cols(), screen_cols);
  static const auto all_known = [] {
    std::array<bool, screen_cols> row;
    row.fill(true);
    return row;
  }();
  auto known = [&](int r, int from, int to) {
    return same_bytes(&cells_[r][from], &model.cells[r][from], sizeof(Cell) * (to - from)) &&
           same_bytes(&known_[r][from], all_known.data(), to - from);
  };
  auto note = [&](int r, int from, int to) {
    std::memcpy(&cells_[r][from], &model.cells[r][from], sizeof(Cell) * (to - from));
    std::memset(&known_[r][from], 1, to - from);
  };
  for (int r = 0; r < rows; ++r) {
    if (known(r, 0, cols)) continue;
    // A blank tail, as a clear or an erase leaves it, is read in a few calls.
    int tail = blank_tail(model, r, cols);
    if (known(r, tail, cols) || shows_blank_tail(model, r, tail, cols)) {
      note(r, tail, cols);
    } else {
      tail = cols;
    }
    for (int c = 0; c < tail; ++c) {
      const Cell want = model.cells[r][c];
      if (known_[r][c] && cells_[r][c] == want) continue;
      if (!shows(read_cell(screen, r, c), want)) return cell_difference(model, r, c);
      cells_[r][c] = want;
      known_[r][c] = true;
    }
  }
  const int row = terminal_.cursor_row(), col = terminal_.cursor_col();
  int want_row = std::clamp(model.sys_row, 1, rows), want_col = std::clamp(model.sys_col, 1, cols);
  if (row != want_row || col != want_col)
    return "terminal cursor at " + place(row, col) + ", the system's cursor position is " +
           place(model.sys_row, model.sys_col);
  // A position the terminal lacks is no place to show the cursor: in
  // another cell it would mislead.
  const bool fits = std::min(model.sys_row, screen_rows) <= terminal_.rows() &&
                    std::min(model.sys_col, screen_cols) <= terminal_.cols();
  if (terminal_.cursor_visible() != (model.cursor_visible && fits))
    return std::string("terminal cursor ") + (terminal_.cursor_visible() ? "shown" : "hidden") + ", the model's " +
           (model.cursor_visible ? "shown" : "hidden") + (fits ? "" : " outside the terminal");
  return "";
}

}  // namespace dialfrag::test
