// A terminal emulator (libvterm) fed with what the display wrote, compared
// with the console's cell model: the renderer must make the terminal show
// exactly the model's cells, colours and cursor in the part that fits.
#pragma once

#include <string>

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
  std::string difference() const;

 private:
  int rows_;
  int cols_;
  bool cursor_visible_ = true;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace dialfrag::fuzz
