// A terminal emulator fed with what the display wrote, compared with the
// console's cell model: the renderer must make the terminal show exactly
// the model's cells, colours and cursor in the part that fits.
//
// The check keeps what the terminal was last found to show, cell by cell,
// and follows libvterm's reports: a changed cell is no longer known, a moved
// rectangle (a scroll) takes what is known along. Each check then reads back
// only the cells not known to show what the model holds; every other cell
// shows it still, so a difference anywhere is found all the same.
#pragma once

#include <string>

#include "support/vterm_screen.h"
#include "terminal/display.h"

namespace dialfrag::test {

class TerminalCheck : VtermScreen::Changes {
 public:
  TerminalCheck(int rows, int cols);
  TerminalCheck(const TerminalCheck&) = delete;
  TerminalCheck& operator=(const TerminalCheck&) = delete;

  // The terminal was resized (what it shows is then drawn again).
  void resize(int rows, int cols);
  // Feeds the bytes and clears them.
  void feed(std::string& bytes);
  // The first place where the terminal differs from the model, or "".
  std::string difference(const Screen& model);
  // The terminal itself, for what lies outside the model.
  const VtermScreen& terminal() const { return terminal_; }

 private:
  void changed(VTermRect rect) override;
  void moved(VTermRect dest, VTermRect src) override;
  void forget_all();
  std::string cell_difference(const Screen& model, int r, int c) const;
  // Whether the terminal shows the model's blank cells from..cols-1 of row r.
  bool shows_blank_tail(const Screen& model, int r, int from, int cols) const;

  VtermScreen terminal_;
  // What the terminal is known to show, kept up by libvterm's reports.
  Cell cells_[screen_rows][screen_cols] = {};
  bool known_[screen_rows][screen_cols] = {};  // cells_[r][c] is what the terminal shows there
};

}  // namespace dialfrag::test
