// What the terminal is sent, counted: a dial session, an editing session, a
// scroll, a resize and a present with nothing changed, each against the
// bytes it takes today. The screen is right however many bytes draw it, so
// only these figures see a drawing optimisation lost. A change that draws
// with fewer bytes lowers the figure here.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "console/status_row.h"
#include "support/console_test.h"
#include "support/fake_host.h"
#include "support/program_frame.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"
#include "support/terminal_bytes.h"
#include "support/terminal_check.h"

namespace dialfrag {
namespace {

using namespace test::keys;

// A whole run in-process on an 80 x 25 terminal with background colour
// erase, as xterm's terminfo has it.
class RunBytes : public ::testing::Test {
 protected:
  RunBytes() {
    fake.use_real_directory();
    dir.write("MODEM.INI", test::example_settings);
    fake.use_builtin(dir.path());
  }
  std::size_t run(const std::string& option) {
    EXPECT_EQ(test::run_in_process(fake, program, {option}), 0);
    return fake.terminal_out.size();
  }
  test::WorkingDir dir;
  test::FakeHost fake;
  Program program;
};

TEST_F(RunBytes, DialSession) {
  fake.type("5551234\r");
  EXPECT_LE(run("-d"), 510u);
}

TEST_F(RunBytes, AnswerSession) {
  fake.type("\x1b");
  EXPECT_LE(run("-a"), 507u);
}

// The number edited before Enter: moves, inserts, erases, a word jump, a
// line long enough to wrap.
TEST_F(RunBytes, EditingSession) {
  const Nanos gap = 100'000'000;
  for (const std::string& key :
       {std::string("5551234"), home, ctrl_right, ins, std::string("99"), ctrl_left, del, backspace, end_key,
        std::string(80, '7'), left, left, left, backspace, esc, std::string("5551234"), std::string("\r")})
    fake.type(key, gap);
  EXPECT_LE(run("-d"), 697u);
}

class ConsoleBytes : public test::ConsoleTest {
 protected:
  // The bytes one present sends.
  std::size_t present() {
    fake.terminal_out.clear();
    present_screen(console);
    const std::size_t sent = fake.terminal_out.size();
    last = fake.terminal_out;
    // The check's emulator reads the model's row 25, not a status row.
    emu.feed(fake.terminal_out);
    if (!console.screen.status_shown) {
      EXPECT_EQ(emu.difference(console.screen), "");
    }
    return sent;
  }
  void fill_window() {
    for (int row = 1; row <= 24; ++row) {
      move_cursor(console, row, 1);
      print_text(console, "row " + std::to_string(row) + std::string(static_cast<std::size_t>(row), '-'));
    }
  }
  test::TerminalCheck emu{screen_rows, screen_cols};
  std::string last;  // what the last present sent
};

// One line more at the bottom of a full window: a terminal scroll and the
// new row, not the window drawn again; five lines at once scroll once.
TEST_F(ConsoleBytes, Scroll) {
  fill_window();
  present();
  move_cursor(console, 24, 1);
  print_line(console, "one more");
  EXPECT_LE(present(), 32u);
  for (int i = 0; i < 5; ++i) print_line(console, "five more " + std::to_string(i));
  EXPECT_LE(present(), 87u);
}

// A resize draws everything again: the rows' text, and blanks erased, not
// written.
TEST_F(ConsoleBytes, Resize) {
  fill_window();
  show_status(console, "COM1: OK", words_attr);
  present();
  fake.rows = 40;
  fake.cols = 120;
  emu.resize(40, 120);
  redraw_screen(console);
  EXPECT_LE(present(), 649u);
  fake.rows = 25;
  fake.cols = 80;
  emu.resize(25, 80);
  redraw_screen(console);
  EXPECT_LE(present(), 530u);
}

// Nothing changed, nothing sent: on the screen's size and on a larger
// terminal, whose cells beyond the screen are known once drawn, with every
// row written to its end and a status row shown.
TEST_F(ConsoleBytes, NothingChangedSendsNothing) {
  for (int size : {0, 1}) {
    fake.rows = size ? 40 : 25;
    fake.cols = size ? 120 : 80;
    emu.resize(fake.rows, fake.cols);
    redraw_screen(console);
    for (int row = 1; row <= 25; ++row) {
      move_cursor(console, row, 1);
      print_text(console, std::string(row == 25 ? 79 : 80, static_cast<char>('A' + row)));
    }
    show_status(console, "COM1: RING", words_attr);
    present();
    EXPECT_EQ(present(), 0u) << fake.cols << " columns";
    EXPECT_EQ(present(), 0u) << fake.cols << " columns";
  }
}

// A cleared screen, blank in one colour, presented again with nothing
// changed is sent nothing, not the erase that drew it once more: on the
// screen's size and on a shorter terminal, in the default colours and in
// others.
TEST_F(ConsoleBytes, ClearedScreenSendsNothingAgain) {
  struct Case {
    int rows, fg, bg;
  } cases[] = {{25, 7, 0}, {25, 14, 1}, {24, 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, colours " + std::to_string(c.fg) + " on " + std::to_string(c.bg));
    fake.rows = c.rows;
    emu.resize(c.rows, screen_cols);
    redraw_screen(console);
    set_colours(console, c.fg, c.bg);
    clear_screen(console);
    EXPECT_GT(present(), 0u);
    EXPECT_EQ(present(), 0u) << testing::PrintToString(last);
    EXPECT_EQ(present(), 0u) << testing::PrintToString(last);
  }
}

// Along its row the cursor goes by the fewest bytes: backspaces, the cells
// it passes sent again, or CHA, whose column takes as many digits as it
// has. Each row of the table changes one cell of a row of known text with
// the cursor left elsewhere on that row, and is sent exactly these bytes.
TEST_F(ConsoleBytes, AlongARowTheFewestBytes) {
  struct Case {
    const char* what;
    int from, to;  // the cursor's column before, the changed cell's column
    const char* sent;
  } cases[] = {
      {"four back to column 10: backspaces, one byte less than CHA", 14, 10, "\b\b\b\bXklm"},
      {"five back to column 10: CHA, as short as the backspaces", 15, 10, "\x1b[10GXklmn"},
      {"three back to column 9: backspaces", 12, 9, "\b\b\bXjk"},
      {"four on to column 10: its cells sent again", 6, 10, "fghiX\x1b[6G"},
      {"five on to column 9: CHA, one digit", 4, 9, "\x1b[9GX\x1b[4G"},
      {"ten on to column 30, and back: CHA both ways", 20, 30, "\x1b[30GX\x1b[20G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    move_cursor(console, 5, 1);
    print_text(console, "abcdefghijklmnopqrstuvwxyz");
    move_cursor(console, 5, c.from);
    present();
    move_cursor(console, 5, c.to);
    print_text(console, "X");
    move_cursor(console, 5, c.from);
    present();
    EXPECT_EQ(last, c.sent) << testing::PrintToString(last);
  }
}

// The bottom-right cell is drawn with autowrap off, and autowrap goes back
// on at once: a terminal that wraps there would scroll the screen.
TEST_F(ConsoleBytes, TheBottomRightCellIsDrawnWithoutAutowrap) {
  present();
  move_cursor(console, 25, 80);
  print_text(console, "Z");
  present();
  EXPECT_NE(last.find("\x1b[?7lZ\x1b[?7h"), std::string::npos) << testing::PrintToString(last);
}

// A move is a screen operation: the first one draws the screen, every cell
// of it blank.
class FirstOperation : public test::FakeHostTest {
 protected:
  void configure_host() override { fake.stdin_console = false; }
};

TEST_F(FirstOperation, AMoveDrawsTheBlankScreen) {
  present_screen(console);
  EXPECT_EQ(fake.terminal_out.find("\x1b[2J"), std::string::npos) << "nothing drawn before any operation";
  move_cursor(console, 5, 10);
  present_screen(console);
  test::TerminalCheck emu{screen_rows, screen_cols};
  emu.feed(fake.terminal_out);
  EXPECT_EQ(emu.difference(console.screen), "");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(emu.terminal().row_text(row), "") << "row " << row;
  EXPECT_EQ(emu.terminal().cursor_row(), 5);
  EXPECT_EQ(emu.terminal().cursor_col(), 10);
}

}  // namespace
}  // namespace dialfrag
