// A terminal screen as an emulator shows it: what the measurer records at each
// wait of a session, and what the ncurses program draws again. Screens are
// kept in a file as the raw records, one after another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace dialfrag::test {
class VtermScreen;
}

namespace bench {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;

struct ScreenCell {
  uint32_t ch = ' ';  // code point
  int16_t fg = -1;    // palette index, -1 the terminal's default
  int16_t bg = -1;
  uint8_t blink = 0;
  uint8_t pad[3] = {};
};

struct Screen {
  ScreenCell cells[screen_rows][screen_cols];
  int32_t cursor_row = 0;  // 0-based
  int32_t cursor_col = 0;
  int32_t cursor_visible = 1;
};

// What the emulator shows (screens.cpp; not in the ncurses program).
Screen screen_of(const dialfrag::test::VtermScreen& terminal);

// Two cells look the same: same glyph, background and blink, and the same
// foreground unless the glyph is a blank.
inline bool looks_same(const ScreenCell& a, const ScreenCell& b) {
  return a.ch == b.ch && a.bg == b.bg && a.blink == b.blink && (a.fg == b.fg || a.ch == ' ');
}

// Cells that look different on two screens: the least any renderer must send
// to turn one into the other.
inline int changed_cells(const Screen& a, const Screen& b) {
  int n = 0;
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) n += looks_same(a.cells[r][c], b.cells[r][c]) ? 0 : 1;
  return n;
}

// The same cells, and the cursor in the same place when it is shown.
inline bool same_screen(const Screen& a, const Screen& b) {
  if (changed_cells(a, b) != 0 || a.cursor_visible != b.cursor_visible) return false;
  return !a.cursor_visible || (a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col);
}

inline bool write_screens(const char* path, const std::vector<Screen>& screens) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(screens.data(), sizeof(Screen), screens.size(), f) == screens.size();
  return std::fclose(f) == 0 && ok;
}

inline bool read_screens(const char* path, std::vector<Screen>& screens) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  Screen s;
  while (std::fread(&s, sizeof s, 1, f) == 1) screens.push_back(s);
  std::fclose(f);
  return !screens.empty();
}

}  // namespace bench
