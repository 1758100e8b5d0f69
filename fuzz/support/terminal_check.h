// A terminal emulator (libvterm) fed with what the display wrote, compared
// with the console's cell model: the renderer must make the terminal show
// exactly the model's cells, colours and cursor in the part that fits.
//
// Each check compares the rows that the terminal has redrawn or the model
// has changed since the last check; every other row was equal then and is
// equal still, so a difference anywhere is found all the same.
#pragma once

#include <string>

#include "console/screen.h"

struct VTerm;
struct VTermScreen;

namespace dialfrag::fuzz {

class TerminalCheck {
 public:
  TerminalCheck(int rows, int cols);
  ~TerminalCheck();
  TerminalCheck(const TerminalCheck&) = delete;
  TerminalCheck& operator=(const TerminalCheck&) = delete;

  // The terminal was resized (what it shows is then drawn again).
  void resize(int rows, int cols);
  // Feeds the bytes and clears them.
  void feed(std::string& bytes);
  // The first place where the terminal differs from the model, or "".
  std::string difference();

  // What the terminal reports through its callbacks.
  struct Notes {
    bool cursor_visible = true;
    bool redrawn[screen_rows] = {};  // rows the terminal changed since the last check
  };

 private:
  std::string row_difference(int r, int cols) const;

  int rows_;
  int cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  Notes notes_;
  Cell checked_[screen_rows][screen_cols] = {};  // the model's rows as last found equal
};

}  // namespace dialfrag::fuzz
