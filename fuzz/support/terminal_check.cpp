#include "support/terminal_check.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace dialfrag::fuzz {
namespace {

constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The code point of a glyph's UTF-8 (at most three bytes in the table).
uint32_t code_point(std::string_view utf8) {
  auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(utf8[i])); };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code point each byte is shown as, worked out once.
const std::array<uint32_t, 256>& glyph_code_points() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = code_point(cp437_glyph_utf8(static_cast<uint8_t>(b)));
    return t;
  }();
  return table;
}

int note_cursor_visible(VTermProp prop, VTermValue* value, void* notes) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<TerminalCheck::Notes*>(notes)->cursor_visible = value->boolean;
  return 1;
}

void note_rows(const VTermRect& rect, void* notes) {
  auto& redrawn = static_cast<TerminalCheck::Notes*>(notes)->redrawn;
  for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, screen_rows); ++r) redrawn[r] = true;
}

int note_damage(VTermRect rect, void* notes) {
  note_rows(rect, notes);
  return 1;
}

// A scroll is left to libvterm, which then reports the moved rows as damage.
int note_move(VTermRect dest, VTermRect, void* notes) {
  note_rows(dest, notes);
  return 0;
}

void note_all_rows(TerminalCheck::Notes& notes) { std::fill(std::begin(notes.redrawn), std::end(notes.redrawn), true); }

std::string place(int row, int col) { return std::to_string(row) + "," + std::to_string(col); }

}  // namespace

TerminalCheck::TerminalCheck(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      .damage = note_damage, .moverect = note_move, .settermprop = note_cursor_visible};
  vterm_screen_set_callbacks(screen_, &callbacks, &notes_);
  vterm_screen_reset(screen_, 1);
  note_all_rows(notes_);
}

TerminalCheck::~TerminalCheck() { vterm_free(vt_); }

void TerminalCheck::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  note_all_rows(notes_);
}

void TerminalCheck::feed(std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  bytes.clear();
  // Answers to queries are not wanted here.
  char drain[256];
  while (vterm_output_read(vt_, drain, sizeof drain) > 0) {
  }
}

std::string TerminalCheck::row_difference(int r, int cols) const {
  const auto& glyphs = glyph_code_points();
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    const Cell want = console.cells[r][c];
    uint32_t shown = cell.chars[0] ? cell.chars[0] : ' ';
    uint32_t wanted = glyphs[want.ch];
    int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
    int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -1;
    int shown_fg = fg < 0 || fg > 15 ? -1 : (fg >= 8 ? 8 + pc_of_ansi[fg - 8] : pc_of_ansi[fg]);
    int shown_bg = bg < 0 || bg > 7 ? -1 : pc_of_ansi[bg];
    bool blink = cell.attrs.blink;
    if (shown != wanted || cell.width != 1 || shown_fg != (want.attr & 15) || shown_bg != ((want.attr >> 4) & 7) ||
        blink != ((want.attr & 128) != 0))
      return "terminal cell " + place(r + 1, c + 1) + " shows U+" + std::to_string(shown) + " fg " +
             std::to_string(shown_fg) + " bg " + std::to_string(shown_bg) + " blink " + std::to_string(blink) +
             ", the model holds byte " + std::to_string(want.ch) + " attr " + std::to_string(want.attr);
  }
  return "";
}

std::string TerminalCheck::difference() {
  vterm_screen_flush_damage(screen_);
  const int rows = std::min(rows_, screen_rows), cols = std::min(cols_, screen_cols);
  for (int r = 0; r < rows; ++r) {
    if (!notes_.redrawn[r] && std::memcmp(checked_[r], console.cells[r], sizeof checked_[r]) == 0) continue;
    std::string row = row_difference(r, cols);
    if (!row.empty()) return row;
    std::memcpy(checked_[r], console.cells[r], sizeof checked_[r]);
    notes_.redrawn[r] = false;
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  int want_row = std::clamp(console.sys_row, 1, rows), want_col = std::clamp(console.sys_col, 1, cols);
  if (pos.row + 1 != want_row || pos.col + 1 != want_col)
    return "terminal cursor at " + place(pos.row + 1, pos.col + 1) + ", the system's cursor position is " +
           place(console.sys_row, console.sys_col);
  if (notes_.cursor_visible != console.cursor_visible)
    return std::string("terminal cursor ") + (notes_.cursor_visible ? "shown" : "hidden") + ", the model's " +
           (console.cursor_visible ? "shown" : "hidden");
  return "";
}

}  // namespace dialfrag::fuzz
