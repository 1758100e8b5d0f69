/*
 * Runs terminal output through libvterm and reads the resulting state back as text or as a Screen.
 * Bytes go in through feed; cells and cursor position are then fetched from libvterm on demand,
 * while cursor visibility is kept here because it is reported through a callback. Replies to
 * queries wait inside libvterm until take_answers fetches them.
 */
#include "vt_screen.h"

#include "support/vterm_cells.h"

namespace bench {

using e2e::append_utf8;
using e2e::colour_index;
using e2e::cursor_position;

VtScreen::VtScreen() {
  vt_ = vterm_new(screen_rows, screen_cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  callbacks_.settermprop = &VtScreen::on_settermprop;
  // libvterm keeps pointers to callbacks_ and to this object, so neither may move before
  // vterm_free. Set ahead of the reset, they also catch what it reports.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

int VtScreen::on_settermprop(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtScreen*>(user)->cursor_visible_ = val->boolean;
  return 1;
}

void VtScreen::feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

std::string VtScreen::take_answers() {
  std::string out;
  // Reading removes the bytes from libvterm, so each answer is returned once.
  char buffer[1024];
  while (size_t n = vterm_output_read(vt_, buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

std::string VtScreen::row_text(int row) const {
  std::string text;
  for (int col = 0; col < screen_cols; ++col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    if (cell.chars[0] == 0) text += ' ';
    // The cell behind a double-width character holds uint32_t(-1) and adds nothing.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0 && cell.chars[i] != uint32_t(-1); ++i)
      append_utf8(text, cell.chars[i]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int VtScreen::cursor_row() const { return cursor_position(vt_).row + 1; }
int VtScreen::cursor_col() const { return cursor_position(vt_).col + 1; }

Screen VtScreen::screen() const {
  Screen s;
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      ScreenCell& out = s.cells[r][c];
      out.ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      out.fg = static_cast<int16_t>(colour_index(cell.fg));
      out.bg = static_cast<int16_t>(colour_index(cell.bg));
      out.blink = cell.attrs.blink ? 1 : 0;
    }
  }
  // The accessors count from 1, Screen from 0.
  s.cursor_row = cursor_row() - 1;
  s.cursor_col = cursor_col() - 1;
  s.cursor_visible = cursor_visible_ ? 1 : 0;
  return s;
}

}  // namespace bench
