// A terminal emulator (libvterm): bytes in; the screen's cells, the cursor
// and the bell out; the answers a terminal sends to a program's queries and
// the keys typed on it, to be sent back. The one libvterm screen of the
// tests, the fuzz targets and the benchmarks.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.h"

namespace dialfrag::test {

// A palette index; -1 for the terminal's default colour, -2 for an RGB colour.
int colour_index(const VTermColor& colour);
// The PC colour (0 to 15) that an ANSI palette index (0 to 15) stands for:
// the PC numbers its colours blue, green, cyan, red, ..., ANSI red, green,
// yellow, blue, .... -1 for any other index.
int pc_colour(int palette_index);

// One screen cell as the terminal shows it.
struct TerminalCell {
  std::string glyph;  // UTF-8; " " for an empty cell, "" for the right half of a wide one
  int fg = -1;        // colour_index()
  int bg = -1;
  bool blink = false;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int cols);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void feed(std::string_view bytes);
  // What the terminal sends back: answers to the program's queries and the
  // keys typed (send_char, send_key), in order.
  std::string take_answers();
  void send_char(uint32_t code_point, VTermModifier mod = VTERM_MOD_NONE);
  void send_key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);

  void resize(int rows, int cols);
  // The alternate screen, which a program may switch to, as xterm has it.
  void enable_alternate_screen();
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Rows and columns from 1; a cell outside the terminal is an empty one.
  TerminalCell cell(int row, int col) const;
  std::string row_text(int row) const;  // UTF-8, trailing blanks removed
  std::string screen_text() const;      // all rows, each ended by '\n'
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blink() const { return cursor_blink_; }
  int bells() const { return bells_; }

  // For a check that follows what the terminal changes instead of reading
  // every cell: told of every changed rectangle (merged by row) and every
  // moved one (a scroll).
  class Changes {
   public:
    virtual void changed(VTermRect rect) = 0;
    virtual void moved(VTermRect dest, VTermRect src) = 0;

   protected:
    ~Changes() = default;
  };
  void report_changes(Changes* to);
  // libvterm itself, for reading many cells quickly.
  VTerm* vterm() const { return vt_; }
  VTermScreen* vterm_screen() const { return screen_; }

 private:
  static int on_damage(VTermRect rect, void* user);
  static int on_moverect(VTermRect dest, VTermRect src, void* user);
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user);
  static int on_bell(void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  Changes* changes_ = nullptr;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursor_blink_ = true;
  int bells_ = 0;
};

}  // namespace dialfrag::test
