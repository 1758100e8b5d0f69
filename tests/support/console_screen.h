// A model of the Linux text console (TERM=linux, 80 x 25), fed a program's
// bytes, for what libvterm, an xterm, does otherwise:
// - SU (CSI n S) is ignored: the console's entry has no indn;
// - SGR 90 to 97 are bold with colours 30 to 37, and bold stays until SGR 22
//   or a reset, whatever colour comes next: a bright cell is a bold one;
// - DECSCUSR (CSI n SP q) is ignored, and the console's own CSI ? n c sets
//   the cursor's shape.
// Everything else it takes as the console does: auto-wrap with the wrap
// held at the last column, scroll regions, line feeds at the region's
// bottom row, deleting and inserting rows and cells, erases in the pen's
// background. A sequence it does not know is counted, not guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/vterm_screen.h"

namespace dialfrag::test {

// Other terminals of the same kind, for a display drawing from their
// entries: what they lack is counted as unknown and not carried out.
struct ConsoleKind {
  std::string lacks;            // final bytes of CSI sequences it does not know ("GX": CHA, ECH)
  bool autowrap_mode = true;    // CSI ? 7 h/l
  bool attributes_off = true;   // SGR 22 and 25
  bool wraps_at_once = false;   // writing the last column wraps there and then (am without xenl)
  bool bright_colours = false;  // SGR 90 to 97 as colours of their own, bold untouched (the xterm family)
};

class ConsoleScreen {
 public:
  explicit ConsoleScreen(int rows = 25, int cols = 80, ConsoleKind kind = {});

  void feed(std::string_view bytes);

  // Rows and columns from 1, in the form VtermScreen gives: fg is the
  // palette index the console shows (0 to 15, bold adding 8), -1 for the
  // default colour.
  TerminalCell cell(int row, int col) const;
  std::string row_text(int row) const;  // UTF-8, trailing blanks removed
  int cursor_row() const { return row_ + 1; }
  int cursor_col() const { return col_ + 1; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // the last CSI ? n c, 0 before any

  // What the console ignored: SU, DECSCUSR; and what it did not know.
  int scrolls_ignored() const { return scrolls_ignored_; }
  int shapes_ignored() const { return shapes_ignored_; }
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, blink = false;
    bool bright = false;  // a colour of SGR 90 to 97 where they are colours of their own
  };
  struct Glyph {
    uint32_t ch = ' ';
    Pen pen;
  };

  void control(uint8_t byte);
  void sequence(std::string_view params, char final_byte);
  void graphic(const std::vector<int>& numbers);
  void put(uint32_t code_point);
  void line_feed();
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);
  void erase(int row, int from, int to);
  Glyph& at(int row, int col) { return cells_[static_cast<size_t>(row * cols_ + col)]; }
  const Glyph& at(int row, int col) const { return cells_[static_cast<size_t>(row * cols_ + col)]; }

  int rows_, cols_;
  ConsoleKind kind_;
  std::vector<Glyph> cells_;
  Pen pen_;
  int row_ = 0, col_ = 0;
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  int top_ = 0, bottom_ = 0;  // the scroll region, 0-based, inclusive
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  int scrolls_ignored_ = 0, shapes_ignored_ = 0;
  std::vector<std::string> unknown_;
  // The parser: ground, after ESC, inside CSI; a UTF-8 character under way.
  enum class State : uint8_t { ground, escape, csi } state_ = State::ground;
  std::string params_;
  uint32_t code_point_ = 0;
  int continuation_ = 0;
};

}  // namespace dialfrag::test
