// A libvterm emulator of 80 x 25: bytes in, screen cells and cursor out, and
// the answers a terminal sends back to the program's queries.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

#include "screens.h"

namespace bench {

class VtScreen {
 public:
  VtScreen();
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  void feed(std::string_view bytes);
  // What the terminal answers (device attributes, cursor reports), to be sent back.
  std::string take_answers();

  std::string row_text(int row) const;  // row from 1, UTF-8, trailing blanks removed
  int cursor_row() const;               // from 1
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  Screen screen() const;

 private:
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
};

}  // namespace bench
