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

  // Feeds the bytes and clears them.
  void feed(std::string& bytes);
  // The first place where the terminal differs from the model, or "".
  std::string difference() const;

 private:
  int rows_;
  int cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace dialfrag::fuzz
