// The display: whatever the model holds, a real terminal emulator fed with
// the bytes the display wrote shows the same cells, colours and cursor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "platform/terminfo.h"
#include "support/console_screen.h"
#include "support/console_test.h"
#include "support/erase_check.h"
#include "support/fake_host.h"
#include "support/terminal_check.h"
#include "terminal/cp437.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"

namespace dialfrag {
namespace {

using test::FakeHost;

using test::TerminalCheck;
using test::VtermScreen;

// Each test runs on a terminal with background colour erase and on one
// without, which must be sent no erase while the background is coloured.
class DisplayTest : public test::FakeHostTest, public ::testing::WithParamInterface<bool> {
 protected:
  void configure_host() override {
    fake.stdin_console = false;
    fake.erases_in_colour = GetParam();
  }
  void check(const char* what) {
    present_screen(console);
    if (!fake.erases_in_colour) {
      EXPECT_EQ(test::erase_in_colour(fake.terminal_out, background), "") << what;
    }
    emu.feed(fake.terminal_out);
    EXPECT_EQ(emu.difference(console.screen), "") << what;
  }
  int background = -1;  // the terminal's background after what the display wrote so far
  TerminalCheck emu{screen_rows, screen_cols};
};

TEST_P(DisplayTest, EveryGlyphAndColour) {
  clear_screen(console);
  for (int b = 0; b < 256; ++b) {
    set_colours(console, b % 32, (b / 32) % 16);
    echo_byte(console, static_cast<uint8_t>(b));
  }
  check("all bytes");
}

// The rows a scroll uncovers are drawn again whatever the display drew there
// before: checked after every present, for scrolls of 1 to 25 rows at once
// on terminals of two sizes, with every row the same text (a row left
// undrawn then looks right only if the terminal kept it, which a scroll does
// not) and with numbered rows (a row that shares its start with the one it
// replaces).
TEST_P(DisplayTest, ScrollsAndTheBottomRightCell) {
  clear_screen(console);
  for (int i = 0; i < 30; ++i) {
    print_line(console, "line " + std::to_string(i));
    check(("line " + std::to_string(i)).c_str());
  }
  // On a terminal of the screen's size and on a larger one.
  auto resize = [&](int rows, int cols) {
    fake.rows = rows;
    fake.cols = cols;
    emu.resize(rows, cols);
    redraw_screen(console);
  };
  const int sizes[][2] = {{25, 80}, {30, 100}};
  for (const auto& size : sizes) {
    resize(size[0], size[1]);
    const std::string terminal = std::to_string(size[0]) + " x " + std::to_string(size[1]) + ": ";
    for (bool repeated : {true, false}) {
      clear_screen(console);
      move_cursor(console, 25, 1);
      print_text(console, "row 25 never scrolls");
      move_cursor(console, 24, 1);
      int number = 0;
      auto next_text = [&] { return repeated ? std::string("Redo from start") : "row " + std::to_string(number++); };
      print_text(console, next_text());
      check((terminal + "the bottom row of the window").c_str());
      for (int k = 1; k <= 25; ++k) {
        for (int i = 0; i < k; ++i) {
          line_end(console);
          print_text(console, next_text());
        }
        std::string what = terminal + (repeated ? "repeated" : "numbered") + " rows, " + std::to_string(k) +
                           " scrolled";
        check(what.c_str());
        if (HasFailure()) return;
      }
    }
  }
  resize(25, 80);
  move_cursor(console, 25, 1);
  set_colours(console, 4, 7);
  print_text(console, std::string(80, '#'));  // the bottom-right cell must not scroll the terminal
  check("bottom row");
  move_cursor(console, 23, 1);
  print_line(console, std::string(130, '='));
  check("long status text");
}

TEST_P(DisplayTest, RandomOperationsStayInStep) {
  std::mt19937 rng(1234);
  clear_screen(console);
  for (int round = 0; round < 300; ++round) {
    switch (rng() % 6) {
      case 0: move_cursor(console, 1 + int(rng() % 24), 1 + int(rng() % 80)); break;
      case 1: set_colours(console, int(rng() % 32), int(rng() % 16)); break;
      case 2: {
        std::string text(rng() % 120, 'a');
        for (char& ch : text) ch = static_cast<char>(32 + rng() % 224);
        print_line(console, text);
        break;
      }
      case 3:
        for (int i = 0; i < int(rng() % 5); ++i) print_line(console, "x");
        break;
      case 4:
        if (rng() % 8 == 0) clear_screen(console);
        break;
      case 5:
        if (rng() % 4 == 0) {
          show_cursor(console, CursorShape::underline);
        } else hide_cursor(console);
        break;
    }
    if (rng() % 3 == 0) check("random round");
    if (HasFailure()) return;
  }
}

// Runs of blanks are erased, not sent; the erased cells must still carry the
// model's colours, wherever the run lies and whatever was there before.
TEST_P(DisplayTest, ErasedBlanksCarryTheirColours) {
  struct Step {
    const char* what;
    std::function<void(Console&)> act;
  } steps[] = {
      {"cleared in 7 on 0",
       [](Console& console) {
         set_colours(console, 7, 0);
         clear_screen(console);
       }},
      {"text, then blanks to the line end",
       [](Console& console) {
         print_line(console, "short");
         print_line(console, std::string(30, 'w'));
       }},
      {"cleared in 4 on 7 over text",
       [](Console& console) {
         set_colours(console, 4, 7);
         clear_screen(console);
       }},
      {"a long blank run inside a row",
       [](Console& console) {
         set_colours(console, 7, 1);
         move_cursor(console, 5, 1);
         print_text(console, "left" + std::string(40, ' ') + "right");
       }},
      {"the same run in another colour",
       [](Console& console) {
         set_colours(console, 2, 4);
         move_cursor(console, 5, 5);
         print_text(console, std::string(40, ' '));
       }},
      {"a short tail and a long one",
       [](Console& console) {
         set_colours(console, 7, 0);
         move_cursor(console, 6, 1);
         print_text(console, std::string(78, 'x') + "  ");
         move_cursor(console, 7, 1);
         print_text(console, std::string(80, 'y'));
         move_cursor(console, 7, 3);
         print_text(console, std::string(78, ' '));
       }},
      {"blanks in the bottom row, last cell included",
       [](Console& console) {
         set_colours(console, 1, 6);
         move_cursor(console, 25, 1);
         print_text(console, std::string(80, ' '));
       }},
      {"every row blank but the first",
       [](Console& console) {
         set_colours(console, 7, 0);
         clear_screen(console);
         set_colours(console, 5, 2);
         move_cursor(console, 1, 1);
         print_text(console, "top");
       }},
      {"blinking blanks",
       [](Console& console) {
         set_colours(console, 23, 3);
         move_cursor(console, 9, 1);
         print_text(console, std::string(60, ' '));
       }},
  };
  for (const Step& step : steps) {
    step.act(console);
    check(step.what);
  }
}

// A terminal larger than the model keeps what lies outside the model's 80 x 25
// cells: erasing never reaches past column 80 or below row 25.
TEST_P(DisplayTest, ErasingStaysInsideTheModel) {
  fake.rows = 30;
  fake.cols = 100;
  emu.resize(30, 100);
  std::string outside;
  for (int r = 1; r <= 30; ++r) outside += "\x1b[" + std::to_string(r) + "H" + std::string(100, 'g');
  emu.feed(outside);
  set_colours(console, 7, 1);
  clear_screen(console);
  print_line(console, "kept");
  check("cleared");
  set_colours(console, 7, 0);
  clear_screen(console);
  check("cleared again");
  for (int r = 1; r <= 30; ++r)
    for (int c = 1; c <= 100; ++c) {
      if (r <= screen_rows && c <= screen_cols) continue;
      ASSERT_EQ(emu.terminal().cell(r, c).glyph, "g") << r << "," << c;
    }
}

TEST_P(DisplayTest, RedrawAfterResizeDrawsEverythingAgain) {
  clear_screen(console);
  print_line(console, "kept");
  check("before");
  std::string noise = "\x1b[2J\x1b[5;5Hgarbage";
  emu.feed(noise);
  redraw_screen(console);
  check("after redraw");
}

TEST_P(DisplayTest, SmallerTerminalGetsWhatFits) {
  fake.rows = 10;
  fake.cols = 40;
  emu.resize(10, 40);
  clear_screen(console);
  for (int i = 0; i < 24; ++i) print_line(console, std::string(79, char('a' + i)));
  move_cursor(console, 25, 1);
  print_text(console, std::string(80, 'z'));
  check("the part that fits");
}

// The cursor goes to a nearby cell by carriage return, line feeds,
// backspaces, the cells sent again, or a move up or down; each way must land
// on the cell meant, in the pen meant, the bottom rows included.
TEST_P(DisplayTest, ShortWaysLandOnTheCellMeant) {
  struct Step {
    const char* what;
    int row, col;  // where the text goes
    const char* text;
    int fg = 7, bg = 0;
  } steps[] = {
      {"a first row", 1, 1, "top row"},
      {"the row below, column 1", 2, 1, "second"},
      {"three rows below, column 1", 5, 1, "fifth"},
      {"the row below, further in", 6, 6, "in"},
      {"two rows below, same column", 8, 8, "x"},
      {"back along the row", 8, 6, "y"},
      {"back to column 1", 8, 1, "z"},
      {"forward over known cells", 8, 4, "w"},
      {"forward over cells of another colour", 5, 4, "v", 2, 4},
      {"near column 1 over cells of another colour", 5, 2, "u"},
      {"a row above, same column", 4, 4, "t"},
      {"many rows above", 1, 9, "s"},
      {"to row 24", 24, 1, "row 24"},
      {"from row 24 to row 25", 25, 1, "row 25"},
      {"along row 25", 25, 20, "more"},
      {"from row 25 up", 24, 20, "up"},
      {"the whole of row 25", 25, 1, "", 1, 3},
      {"home", 1, 1, "H"},
  };
  clear_screen(console);
  check("cleared");
  for (const Step& step : steps) {
    set_colours(console, step.fg, step.bg);
    move_cursor(console, step.row, step.col);
    print_text(console, *step.text ? std::string(step.text) : std::string(80, '#'));
    if (step.row == 25) move_cursor(console, 25, std::min(80, step.col + 3));
    check(step.what);
    // The same place again, with the cursor shown at a cell nearby.
    move_cursor(console, step.row, std::max(1, step.col - 2));
    show_cursor(console, CursorShape::underline);
    check(step.what);
    hide_cursor(console);
  }
}

// Line feeds move the cursor only while the scroll region is the whole
// screen. Another program may have left one (before the start, or while it
// had the terminal); a line feed at its bottom would scroll it.
TEST_P(DisplayTest, AScrollRegionLeftByAnotherProgramScrollsNothing) {
  std::string region = "\x1b[4;9r\x1b[12;5H";
  emu.feed(region);
  clear_screen(console);
  move_cursor(console, 3, 1);
  for (int i = 0; i < 12; ++i) print_line(console, "first " + std::to_string(i));
  check("drawn from row 3 first");
  for (int i = 0; i < 12; ++i) print_line(console, "again " + std::to_string(i));
  check("drawn again");

  region = "\x1b[2;11r\x1b[20;3H";
  emu.feed(region);
  display_forget_terminal_state(console.link.display);
  move_cursor(console, 6, 1);
  for (int i = 0; i < 10; ++i) print_line(console, "after " + std::to_string(i));
  check("after another program");
  move_cursor(console, 1, 1);
  for (int i = 0; i < 14; ++i) print_line(console, "top " + std::to_string(i));
  check("from the top");
}

// A step of a random walk over the screen: a few rows or columns away, often
// to column 1, straight down, or to the bottom rows, with some text there.
void nearby_step(Console& console, std::mt19937& rng, int& row, int& col) {
  int pick = int(rng() % 9);
  if (pick < 3) row = std::clamp(row + int(rng() % 5) - 1, 1, 25);
  if (pick == 3) row = 23 + int(rng() % 3);
  if (pick < 4) col = rng() % 2 ? 1 : std::clamp(col + int(rng() % 9) - 4, 1, 80);
  if (pick == 4) col = 1 + int(rng() % 80);
  if (pick == 5) set_colours(console, int(rng() % 32), int(rng() % 8));
  if (pick == 8) row = std::min(25, row + 1 + int(rng() % 2));  // the column kept
  move_cursor(console, row, col);
  std::string text(pick == 8 ? 0 : rng() % 6, 'a');
  for (char& ch : text) ch = static_cast<char>(33 + rng() % 200);
  if (pick == 6) text = std::string(81 - col, ' ');
  if (pick == 7) {
    print_line(console, text);
    row = console.row;
    col = console.col;
  } else {
    print_text(console, text);
  }
  if (rng() % 4 == 0) show_cursor(console, CursorShape::half_block);
  if (rng() % 5 == 0) hide_cursor(console);
}

// On terminals of other sizes, the shortest ways must stay inside what the
// terminal has: no line feed below its last row, nothing past its edge.
TEST_P(DisplayTest, NearbyDrawingOnTerminalsOfEverySize) {
  struct Size {
    int rows, cols;
  } sizes[] = {{25, 80}, {24, 80}, {10, 40}, {25, 79}, {26, 81}, {30, 100}, {1, 1}, {3, 200}};
  for (Size size : sizes) {
    fake.rows = size.rows;
    fake.cols = size.cols;
    emu.resize(size.rows, size.cols);
    redraw_screen(console);
    std::mt19937 rng(static_cast<unsigned>(size.rows * 1000 + size.cols));
    clear_screen(console);
    int row = 1, col = 1;
    for (int round = 0; round < 200; ++round) {
      nearby_step(console, rng, row, col);
      if (rng() % 2 == 0) check("nearby drawing");
      if (HasFailure()) {
        ADD_FAILURE() << "on " << size.rows << " x " << size.cols << ", round " << round;
        return;
      }
    }
  }
}

// The bytes must mean the same on a terminal whose output is not raw (the
// kernel turning each line feed into CR LF): a line feed is only sent
// after a carriage return or in column 1.
TEST_P(DisplayTest, LineFeedsMeanTheSameWithOutputTranslation) {
  std::mt19937 rng(77);
  clear_screen(console);
  int row = 1, col = 1;
  for (int round = 0; round < 300; ++round) {
    nearby_step(console, rng, row, col);
    present_screen(console);
    std::string translated;
    for (char c : fake.terminal_out) {
      if (c == '\n') translated += '\r';
      translated += c;
    }
    fake.terminal_out.clear();
    emu.feed(translated);
    ASSERT_EQ(emu.difference(console.screen), "") << "round " << round;
  }
}

// Scrolls of the text window, with rows drawn just below and at the bottom
// of it: the cursor's place after the scroll must be what the display takes.
TEST_P(DisplayTest, DrawingRightAfterAScroll) {
  clear_screen(console);
  move_cursor(console, 25, 1);
  print_text(console, "status");
  for (int round = 0; round < 40; ++round) {
    move_cursor(console, 24, 1);
    print_line(console, "scrolled " + std::to_string(round));
    move_cursor(console, 1 + round % 3, 1 + round % 7);
    print_text(console, "t" + std::to_string(round));
    if (round % 5 == 0) {
      move_cursor(console, 23, 1);
      print_line(console, "two");
      print_line(console, "more");
    }
    check("after a scroll");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, DisplayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ColourErase" : "NoColourErase"; });

// Screen operations from a clear to the ending on a fresh fake terminal;
// what the display wrote goes to the emulator.
void run_to_the_ending(VtermScreen& emu, const std::function<void(Console&)>& act) {
  FakeHost fake;
  fake.stdin_console = false;
  fake.rows = emu.rows();
  fake.cols = emu.cols();
  RunScope scope(fake);
  Console console;
  start_console(console);
  clear_screen(console);
  act(console);
  finish_console(console);
  emu.feed("\x1b[?25l");  // hidden before the run, as another program may leave it
  emu.feed(fake.terminal_out);
}

// The ending leaves the terminal's cursor at the start of a row below all
// that output and reports wrote since the last clear, where a shell's
// prompt overwrites nothing.
TEST(DisplayEnding, CursorEndsBelowEverythingWritten) {
  struct Case {
    const char* what;
    std::function<void(Console&)> act;
    int row;  // of the cursor, in column 1
  } cases[] = {
      {"nothing written", [](Console&) {}, 1},
      {"three lines",
       [](Console& console) {
         print_line(console, "a");
         print_line(console, "b");
         print_line(console, "c");
       },
       4},
      {"behind text on its own row", [](Console& console) { print_text(console, "x"); }, 2},
      {"at a prompt above the status bar",
       [](Console& console) {
         move_cursor(console, 23, 1);
         print_line(console, spaces(80));
         move_cursor(console, 10, 1);
         print_text(console, "ATDT5");
       },
       24},
      {"a report written through the system",
       [](Console& console) {
         system_write(console, "\r\nFile not found\r\n");
         system_write(console, "\r\nHit any key to return to system");
         system_write(console, "\r\n");
       },
       5},
      {"already at the start of a row below",
       [](Console& console) {
         print_line(console, "x");
         move_cursor(console, 20, 1);
       },
       20},
      {"the written rows scrolled up",
       [](Console& console) {
         for (int i = 0; i < 30; ++i) print_line(console, "line");
         move_cursor(console, 1, 1);
       },
       24},
      {"cleared after writing",
       [](Console& console) {
         print_line(console, "x");
         clear_screen(console);
       },
       1},
  };
  for (const Case& c : cases) {
    VtermScreen emu(screen_rows, screen_cols);
    run_to_the_ending(emu, c.act);
    EXPECT_EQ(emu.cursor_row(), c.row) << c.what;
    EXPECT_EQ(emu.cursor_col(), 1) << c.what;
    EXPECT_TRUE(emu.cursor_visible()) << c.what;
  }
}

// Below a written row 25 there is no row: a line feed scrolls the terminal
// once, as any program's output reaching the bottom does.
TEST(DisplayEnding, WrittenBottomRowScrollsTheTerminalOnce) {
  VtermScreen emu(screen_rows, screen_cols);
  run_to_the_ending(emu, [](Console& console) {
    print_line(console, "top");
    move_cursor(console, 25, 1);
    print_text(console, "bottom");
  });
  EXPECT_EQ(emu.cell(24, 1).glyph, "b") << "row 25 moved up by one";
  EXPECT_NE(emu.cell(1, 1).glyph, "t") << "the top row scrolled away";
  EXPECT_EQ(emu.cursor_row(), 25);
  EXPECT_EQ(emu.cursor_col(), 1);
}

// A terminal taller than the screen has the row below row 25: the ending
// moves there, and nothing scrolls.
TEST(DisplayEnding, TallerTerminalHasTheRowBelowTheScreen) {
  VtermScreen emu(40, 100);
  run_to_the_ending(emu, [](Console& console) {
    print_line(console, "top");
    move_cursor(console, 25, 1);
    print_text(console, "bottom");
  });
  EXPECT_EQ(emu.cell(1, 1).glyph, "t") << "nothing scrolled";
  EXPECT_EQ(emu.cell(25, 1).glyph, "b");
  EXPECT_EQ(emu.cursor_row(), 26);
  EXPECT_EQ(emu.cursor_col(), 1);
}

// What the ending draws on a smaller terminal is what fits it: a long row
// is cut at the terminal's edge, not wrapped onto the next.
TEST(DisplayEnding, SmallerTerminalGetsWhatFitsAtTheEnd) {
  VtermScreen emu(10, 40);
  run_to_the_ending(emu, [](Console& console) {
    print_line(console, std::string(60, 'a'));
    print_line(console, "b");
  });
  EXPECT_EQ(emu.row_text(1), std::string(40, 'a'));
  EXPECT_EQ(emu.row_text(2), "b");
  EXPECT_EQ(emu.cursor_row(), 3);
  // Written below the terminal's last row: the ending's line feed from that
  // row scrolls once, and the shell's prompt comes below row 10.
  VtermScreen low(10, 40);
  run_to_the_ending(low, [](Console& console) {
    for (int i = 1; i <= 15; ++i) print_line(console, "line " + std::to_string(i));
  });
  EXPECT_EQ(low.row_text(9), "line 10");
  EXPECT_EQ(low.row_text(10), "");
  EXPECT_EQ(low.cursor_row(), 10);
  EXPECT_EQ(low.cursor_col(), 1);
}

// Output through the system that scrolled the whole screen moved what was
// written up with it: the row below it is there, and the ending does not
// scroll the terminal again.
TEST(DisplayEnding, SystemOutputThatScrolledIsNotScrolledAgain) {
  VtermScreen emu(screen_rows, screen_cols);
  run_to_the_ending(emu, [](Console& console) {
    move_cursor(console, 25, 1);
    system_write(console, "abc\r\n");
  });
  EXPECT_EQ(emu.cell(24, 1).glyph, "a") << "the system's scroll, once";
  EXPECT_EQ(emu.cell(25, 1).glyph, " ");
  EXPECT_EQ(emu.cursor_row(), 25);
  EXPECT_EQ(emu.cursor_col(), 1);
}

// ---- terminals that are not xterms: what their entries say, and the cells
// drawn from it

// The traits read from the machine's entries (Debian's ncurses-base has
// them all).
TerminalTraits traits_of(const char* term) {
  const char* old = std::getenv("TERM");
  std::string saved = old ? old : "";
  ::setenv("TERM", term, 1);
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  TerminalTraits traits = terminfo_traits(fd);
  ::close(fd);
  if (old) ::setenv("TERM", saved.c_str(), 1);
  else ::unsetenv("TERM");
  return traits;
}

struct EntryTraits {
  const char* term;
  bool region, su, dl, cha, ech, decawm, wraps_at_once, dectcem, decscusr, console_cursor, bold_bright, sgr22;
};

TEST(TerminalEntries, SayWhichSequencesTheDisplaySends) {
  const EntryTraits table[] = {
      // term      csr   indn   dl     hpa    ech    am     at once civis  Ss     ?n c   bold   22/25
      {"linux", true, false, true, true, true, true, false, true, false, true, true, true},
      {"vt100", true, false, false, false, false, true, false, false, false, false, true, false},
      {"vt220", true, false, true, false, true, true, false, true, false, false, true, false},
      {"ansi", false, true, true, true, true, false, true, false, false, false, true, false},
      {"xterm", true, true, true, true, true, true, false, true, true, false, false, true},
      {"screen", true, true, true, true, false, true, false, true, true, false, false, true},
      {"tmux", true, true, true, true, false, true, false, true, true, false, false, true},
      {"rxvt", true, false, true, true, false, true, false, true, true, false, false, true},
      {"xterm-256color", true, true, true, true, true, true, false, true, true, false, false, true},
  };
  for (const EntryTraits& e : table) {
    SCOPED_TRACE(e.term);
    TerminalTraits t = traits_of(e.term);
    EXPECT_TRUE(t.moves_cursor);
    EXPECT_EQ(t.scroll_region, e.region);
    EXPECT_EQ(t.scrolls_by_count, e.su);
    EXPECT_EQ(t.deletes_rows, e.dl);
    EXPECT_EQ(t.moves_to_column, e.cha);
    EXPECT_EQ(t.erases_cells, e.ech);
    EXPECT_EQ(t.autowrap_modes, e.decawm);
    EXPECT_EQ(t.wraps_at_once, e.wraps_at_once);
    EXPECT_EQ(t.hides_cursor, e.dectcem);
    EXPECT_EQ(t.cursor_shapes, e.decscusr);
    EXPECT_EQ(t.console_cursor, e.console_cursor);
    EXPECT_EQ(t.bright_by_bold, e.bold_bright);
    EXPECT_EQ(t.attributes_off, e.sgr22);
  }
  // Entries that cannot be drawn on, and a name with no entry.
  EXPECT_FALSE(traits_of("dumb").moves_cursor);
  EXPECT_FALSE(traits_of("lpr").moves_cursor) << "a hardcopy entry (ncurses-term)";
  EXPECT_FALSE(traits_of("tty33").moves_cursor) << "a hardcopy entry (ncurses-term)";
  EXPECT_FALSE(traits_of("unknown").moves_cursor) << "a generic entry, which terminfo will not set up";
  EXPECT_TRUE(traits_of("no-such-terminal").moves_cursor) << "no entry: an ANSI terminal";
  EXPECT_TRUE(traits_of("../../etc/passwd").moves_cursor) << "not a name: no entry";
}

// Each entry's terminal, as the console model with what the entry lacks
// left out, fed what the display sends for it: it shows the model's cells
// and colours and cursor after every present, and gets no sequence it does
// not know.
struct EntryCase {
  const char* term;
  test::ConsoleKind kind;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.term; }

class EntryDisplay : public test::FakeHostTest, public ::testing::WithParamInterface<EntryCase> {
 protected:
  void configure_host() override {
    fake.stdin_console = false;
    fake.traits = traits_of(GetParam().term);
    fake.erases_in_colour = fake.traits.colour_erase;
  }
  void check(const std::string& what) {
    present_screen(console);
    terminal.feed(fake.terminal_out);
    fake.terminal_out.clear();
    const Screen& model = console.screen;
    for (int r = 0; r < screen_rows; ++r) {
      for (int c = 0; c < screen_cols; ++c) {
        Cell want = model.status_shown && r == screen_rows - 1 ? model.status[c] : model.cells[r][c];
        test::TerminalCell got = terminal.cell(r + 1, c + 1);
        bool same = got.glyph == cp437_glyph_utf8(want.ch) && test::pc_colour(got.bg) == ((want.attr >> 4) & 7);
        if (want.ch != ' ')
          same = same && test::pc_colour(got.fg) == (want.attr & 15) && got.blink == ((want.attr & 128) != 0);
        ASSERT_TRUE(same) << what << ": row " << r + 1 << " column " << c + 1 << " shows \"" << got.glyph << "\" fg "
                          << got.fg << " bg " << got.bg << (got.blink ? " blink" : "") << ", the model has "
                          << int(want.ch) << " in " << std::hex << int(want.attr);
      }
    }
    ASSERT_EQ(terminal.cursor_visible(), model.cursor_visible || !fake.traits.hides_cursor) << what;
    if (model.cursor_visible) {
      ASSERT_EQ(terminal.cursor_row(), std::min(model.sys_row, screen_rows)) << what;
      ASSERT_EQ(terminal.cursor_col(), std::min(model.sys_col, screen_cols)) << what;
    }
    ASSERT_EQ(terminal.unknown(), std::vector<std::string>{}) << what;
    ASSERT_EQ(terminal.scrolls_ignored(), 0) << what;
    if (!fake.traits.cursor_shapes) {
      ASSERT_EQ(terminal.shapes_ignored(), 0) << what;
    }
  }
  test::ConsoleScreen terminal{screen_rows, screen_cols, GetParam().kind};
};

TEST_P(EntryDisplay, DrawsTheModelsCells) {
  clear_screen(console);
  check("cleared");
  // Lines in every colour, bright and blinking ones among them, until the
  // window has scrolled; a few rows at a time too.
  for (int i = 0; i < 40; ++i) {
    set_colours(console, i % 32, (i / 3) % 8);
    print_line(console, "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 7) * 9, 'x'));
    if (i % 5 == 0) print_line(console, std::string(30, ' ') + "gap");
    if (i % 3 != 2) check("line " + std::to_string(i));
  }
  // The bottom-right cell, which must not scroll the terminal.
  move_cursor(console, 25, 1);
  set_colours(console, 14, 1);
  print_text(console, std::string(80, '#'));
  check("row 25 written to its end");
  // Its last three cells all different, then the first of them made the
  // same as the second: where the corner is pushed into place from its left
  // neighbour, the cells left of it must stay known as they are.
  move_cursor(console, 25, 78);
  print_text(console, "abc");
  check("the last three cells of row 25");
  move_cursor(console, 25, 78);
  print_text(console, "b");
  check("the cell two left of the corner");
  // Nearby drawing, the cursor's shapes, hidden and shown.
  std::mt19937 rng(25);
  int row = 1, col = 1;
  for (int round = 0; round < 300; ++round) {
    nearby_step(console, rng, row, col);
    if (rng() % 2 == 0) check("nearby drawing, round " + std::to_string(round));
    if (HasFailure()) return;
  }
  finish_console(console);
  terminal.feed(fake.terminal_out);
  fake.terminal_out.clear();
  EXPECT_EQ(terminal.unknown(), std::vector<std::string>{}) << "at the ending";
  if (!fake.traits.cursor_shapes) {
    EXPECT_EQ(terminal.shapes_ignored(), 0) << "at the ending";
  }
  EXPECT_EQ(terminal.cursor_shape(), 0);
  console = Console();
  start_console(console);
}

INSTANTIATE_TEST_SUITE_P(Terminal, EntryDisplay,
                         ::testing::Values(EntryCase{"linux", {}}, EntryCase{"vt100", {"GXM@", true, false}},
                                           EntryCase{"vt220", {"G", true, false}},
                                           EntryCase{"ansi", {"r", false, false, true}},
                                           EntryCase{"rxvt", {"X", true, true, false, true}}),
                         [](const auto& info) { return std::string(info.param.term); });

}  // namespace
}  // namespace dialfrag
