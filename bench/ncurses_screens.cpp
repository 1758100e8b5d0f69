// Draws a recorded sequence of screens with ncurses, the way a C programmer
// would write the session's screen handling: stdscr, one colour pair per
// colour combination, refresh() at every wait, endwin() at the end.
//
//   bench_ncurses SCREENS_FILE
//
// After each refresh it writes an OSC string that terminals ignore, so that
// the measurer can tell the frames apart and compare each with the recording.
#include <curses.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <utility>
#include <vector>

#include "screens.h"

namespace {

constexpr char frame_marker[] = "\x1b]7777;frame\x07";

short pair_for(int fg, int bg, std::map<std::pair<int, int>, short>& pairs) {
  auto key = std::make_pair(fg, bg);
  auto it = pairs.find(key);
  if (it != pairs.end()) return it->second;
  short pair = static_cast<short>(pairs.size() + 1);
  init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
  pairs[key] = pair;
  return pair;
}

void draw(const bench::Screen& screen, std::map<std::pair<int, int>, short>& pairs) {
  for (int r = 0; r < bench::screen_rows; ++r) {
    for (int c = 0; c < bench::screen_cols; ++c) {
      const bench::ScreenCell& cell = screen.cells[r][c];
      wchar_t text[2] = {static_cast<wchar_t>(cell.ch), 0};
      cchar_t out;
      setcchar(&out, text, cell.blink ? A_BLINK : A_NORMAL, pair_for(cell.fg, cell.bg, pairs), nullptr);
      mvwadd_wch(stdscr, r, c, &out);  // the bottom-right cell reports ERR but is drawn
    }
  }
  if (screen.cursor_visible) {
    curs_set(1);
    wmove(stdscr, screen.cursor_row, screen.cursor_col);
  } else {
    curs_set(0);
  }
  wrefresh(stdscr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_ncurses SCREENS_FILE\n");
    return 2;
  }
  std::vector<bench::Screen> screens;
  if (!bench::read_screens(argv[1], screens)) {
    std::fprintf(stderr, "bench_ncurses: cannot read %s\n", argv[1]);
    return 1;
  }
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  start_color();
  bool default_colours = false;
  for (const auto& s : screens)
    for (const auto& row : s.cells)
      for (const auto& cell : row) default_colours = default_colours || cell.fg < 0 || cell.bg < 0;
  if (default_colours) use_default_colors();
  std::map<std::pair<int, int>, short> pairs;
  for (const auto& screen : screens) {
    draw(screen, pairs);
    (void)!write(1, frame_marker, sizeof frame_marker - 1);
  }
  endwin();
  return 0;
}
