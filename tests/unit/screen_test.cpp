// The screen model: character output, the fit rule, line ends and scrolling of
// the text window, the ranges of the console operations.
#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "driver/program.h"
#include "support/fake_host.h"

namespace dialfrag {
namespace {

using test::FakeHost;
using test::HostScope;
using test::screen_row;
using test::screen_text;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.stdin_console = false;  // reports do not wait for a key
    start_console();
    clear_screen();
  }
  void TearDown() override { finish_console(); }

  int error_of(void (*op)()) {
    try {
      op();
    } catch (const Ending& ending) {
      return carry_out_ending(ending);
    }
    return 0;
  }

  FakeHost fake;
  HostScope scope{fake};
};

TEST_F(ScreenTest, FullRowThenLineEndMakesNoEmptyRow) {
  move_cursor(23, 1);
  print_line(spaces(80));
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(console.scrolls, 0);
}

TEST_F(ScreenTest, LongLineOnRow23ScrollsTheWindowOnce) {
  print_line("top row");
  move_cursor(25, 1);
  print_text("bottom");
  set_colours(4, 7);
  move_cursor(23, 1);
  std::string text(100, 'x');
  print_line(text);
  EXPECT_EQ(screen_text(1), "");  // "top row" scrolled away
  EXPECT_EQ(screen_text(22), std::string(80, 'x'));
  EXPECT_EQ(screen_text(23), std::string(20, 'x'));
  EXPECT_EQ(screen_text(24), "");
  EXPECT_EQ(console.cells[23][0].attr, 0x74);
  EXPECT_EQ(screen_text(25), "bottom");
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
}

TEST_F(ScreenTest, FitRuleMovesATextThatDoesNotFit) {
  move_cursor(5, 41);
  print_text(std::string(40, 'a'));
  EXPECT_EQ(console.row, 5);
  EXPECT_EQ(console.col, 81);
  move_cursor(7, 41);
  print_text(std::string(41, 'b'));
  EXPECT_EQ(screen_text(7), "");
  EXPECT_EQ(screen_text(8), std::string(41, 'b'));
  // At column 1 a long text is not moved.
  move_cursor(10, 1);
  print_text(std::string(90, 'c'));
  EXPECT_EQ(screen_text(10), std::string(80, 'c'));
  EXPECT_EQ(console.row, 11);
  EXPECT_EQ(console.col, 11);
}

TEST_F(ScreenTest, EmptyTexts) {
  move_cursor(3, 5);
  print_text("");
  EXPECT_EQ(console.row, 3);
  EXPECT_EQ(console.col, 5);
  print_line("");
  EXPECT_EQ(console.row, 4);
  EXPECT_EQ(console.col, 1);
}

TEST_F(ScreenTest, RangesOfTheConsoleOperations) {
  struct Case {
    const char* name;
    void (*op)();
    int error;
  } cases[] = {
      {"row 25", [] { move_cursor(25, 1); }, 0},
      {"row 26", [] { move_cursor(26, 1); }, 5},
      {"row 0", [] { move_cursor(0, 1); }, 5},
      {"column 0", [] { move_cursor(1, 0); }, 5},
      {"column 81", [] { move_cursor(1, 81); }, 5},
      {"row 25 with labels", [] { toggle_key_labels(); move_cursor(25, 1); }, 5},
      {"foreground 32", [] { set_colours(32, 0); }, 5},
      {"background 16", [] { set_colours(0, 16); }, 5},
      {"negative colour", [] { set_colours(-1, 0); }, 5},
      {"spaces(-1)", [] { spaces(-1); }, 5},
      {"char_text(256)", [] { char_text(256); }, 5},
      {"char_text(-1)", [] { char_text(-1); }, 5},
      {"char_text(255)", [] { char_text(255); }, 0},
  };
  for (const Case& c : cases) {
    console.key_labels = false;
    EXPECT_EQ(error_of(c.op), c.error) << c.name;
  }
}

TEST_F(ScreenTest, ColoursFormTheAttribute) {
  set_colours(31, 15);
  EXPECT_EQ(console.attr, 0xFF);
  set_colours(4, 7);
  EXPECT_EQ(console.attr, 0x74);
  set_colours(7, 7);
  clear_screen();
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(console.cells[r][c].attr, 0x77);
}

TEST_F(ScreenTest, Row25TextWrapsIntoTheScrolledWindow) {
  move_cursor(24, 1);
  print_text("row 24");
  move_cursor(25, 75);
  print_text("abcdef");  // fits exactly, reaches column 81
  print_text("g");       // wraps: line end on row 25 scrolls, continues at row 24
  EXPECT_EQ(screen_text(25).substr(74), "abcdef");
  EXPECT_EQ(screen_text(23), "row 24");
  EXPECT_EQ(screen_text(24), "g");
}

TEST_F(ScreenTest, ControlBytes) {
  struct Case {
    int row, col;
    uint8_t byte;
    int want_row, want_col;
  } cases[] = {
      {1, 1, 9, 1, 9},    {1, 73, 9, 1, 81},  {1, 9, 9, 1, 17},  {5, 5, 11, 1, 1},
      {5, 80, 28, 6, 1},  {24, 80, 28, 24, 80}, {5, 3, 28, 5, 4}, {5, 1, 29, 4, 80},
      {1, 1, 29, 1, 1},   {5, 3, 30, 4, 3},   {1, 3, 30, 1, 3},  {24, 3, 31, 24, 3},
      {5, 3, 31, 6, 3},   {25, 3, 30, 25, 3}, {5, 3, 7, 5, 3},   {5, 3, 8, 5, 4},
  };
  for (const Case& c : cases) {
    move_cursor(c.row, c.col);
    output_byte(c.byte);
    EXPECT_EQ(console.row, c.want_row) << "byte " << int(c.byte) << " at " << c.row << "," << c.col;
    EXPECT_EQ(console.col, c.want_col) << "byte " << int(c.byte) << " at " << c.row << "," << c.col;
  }
}

TEST_F(ScreenTest, TabWritesSpacesAndByte8IsAGlyph) {
  move_cursor(2, 73);
  print_text("\t");
  EXPECT_EQ(screen_row(2).substr(72), std::string(8, ' '));
  EXPECT_EQ(console.col, 81);
  move_cursor(3, 1);
  print_text("\xF9\xFA\x08");
  EXPECT_EQ(screen_row(3).substr(0, 3), "\xF9\xFA\x08");
  EXPECT_EQ(console.col, 4);
}

TEST_F(ScreenTest, FormFeedClearsAndRedrawsRow25) {
  print_line("something");
  toggle_key_labels();
  output_byte(12);
  EXPECT_EQ(screen_text(1), "");
  EXPECT_EQ(screen_text(25), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(console.row, 1);
}

TEST_F(ScreenTest, KeyLabelsLeaveThePrintPositionAndClearBlanksRow25) {
  move_cursor(7, 7);
  toggle_key_labels();
  EXPECT_EQ(console.row, 7);
  EXPECT_EQ(console.col, 7);
  EXPECT_EQ(screen_row(25).substr(0, 10), "1       2 ");
  toggle_key_labels();
  EXPECT_EQ(screen_text(25), "");
}

TEST_F(ScreenTest, ReclaimOnRow25ScrollsOnce) {
  print_line("first");
  reclaim_console(25, 1);
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(screen_text(1), "");
  print_text("next");
  EXPECT_EQ(screen_text(24), "next");
}

TEST_F(ScreenTest, SystemWriteKeepsCellAttributesAndLeavesThePrintPosition) {
  set_colours(4, 7);
  print_line("banner line one");
  print_line("banner line two");
  system_write("\r\nFile not found\r\n");
  EXPECT_EQ(screen_text(2), "File not foundo");  // the rest of the row stays visible
  EXPECT_EQ(console.cells[1][0].attr, 0x74);
  EXPECT_EQ(console.sys_row, 3);
  EXPECT_EQ(console.row, 3);  // the print position stays where printing left it
}

TEST(ScreenRedirected, BytesGoToStandardOutputWithCrLf) {
  FakeHost fake;
  fake.stdout_console = false;
  fake.stdin_console = false;
  HostScope scope(fake);
  start_console();
  clear_screen();
  print_line("ab\tc");
  print_text(std::string(75, 'x'));
  print_text("123456");  // does not fit in the 5 columns left on the output line
  print_text("\n");
  EXPECT_EQ(fake.stdout_out, "ab\tc\r\n" + std::string(75, 'x') + "\r\n123456\r\n");
  EXPECT_EQ(test::screen_text(1), "");  // the screen is not written
  finish_console();
}

TEST(ScreenPrinter, CopyGoesToThePrinterAndAFailureIsError57) {
  FakeHost fake;
  fake.stdin_console = false;
  HostScope scope(fake);
  start_console();
  clear_screen();
  toggle_printer_copy();
  print_line("AT");
  EXPECT_EQ(fake.printer_out, "AT\r\n");
  fake.printer_fails = true;
  int code = 0;
  try {
    print_text("x");
  } catch (const Ending& ending) {
    code = carry_out_ending(ending);
  }
  EXPECT_EQ(code, 57);
}

}  // namespace
}  // namespace dialfrag
