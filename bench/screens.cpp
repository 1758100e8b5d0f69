/*
 * Copies the emulator's screen into a plain record, turning its 1-based positions into 0-based
 * ones: cell (1, 1) becomes cells[0][0].
 */
#include "screens.h"

#include "support/vterm_screen.h"

namespace bench {

Screen screen_of(const dialfrag::test::VtermScreen& terminal) {
  Screen s;
  for (int r = 0; r < screen_rows; ++r) {
    for (int c = 0; c < screen_cols; ++c) {
      const dialfrag::test::TerminalCell cell = terminal.cell(r + 1, c + 1);
      const std::vector<uint32_t> code_points = dialfrag::test::decode_utf8(cell.glyph);
      ScreenCell& out = s.cells[r][c];
      // An empty glyph becomes a blank, and of several code points only the first is kept.
      out.ch = code_points.empty() ? ' ' : code_points.front();
      out.fg = static_cast<int16_t>(cell.fg);
      out.bg = static_cast<int16_t>(cell.bg);
      out.blink = cell.blink ? 1 : 0;
    }
  }
  s.cursor_row = terminal.cursor_row() - 1;
  s.cursor_col = terminal.cursor_col() - 1;
  s.cursor_visible = terminal.cursor_visible() ? 1 : 0;
  return s;
}

}  // namespace bench
