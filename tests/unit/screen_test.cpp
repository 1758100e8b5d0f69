// The screen model: character output, the fit rule, line ends and scrolling of
// the text window, the ranges of the console operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"

namespace dialfrag {
namespace {

using test::error_of;
using test::FakeHost;
using test::screen_row;
using test::screen_text;

using ScreenTest = test::ConsoleTest;

TEST_F(ScreenTest, FullRowThenLineEndMakesNoEmptyRow) {
  move_cursor(console, 23, 1);
  print_line(console, spaces(80));
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(console.screen.scrolls, 0);
}

TEST_F(ScreenTest, LongLineOnRow23ScrollsTheWindowOnce) {
  print_line(console, "top row");
  move_cursor(console, 25, 1);
  print_text(console, "bottom");
  set_colours(console, 4, 7);
  move_cursor(console, 23, 1);
  std::string text(100, 'x');
  print_line(console, text);
  EXPECT_EQ(screen_text(console, 1), "");  // "top row" scrolled away
  EXPECT_EQ(screen_text(console, 22), std::string(80, 'x'));
  EXPECT_EQ(screen_text(console, 23), std::string(20, 'x'));
  EXPECT_EQ(screen_text(console, 24), "");
  EXPECT_EQ(console.screen.cells[23][0].attr, 0x74);
  EXPECT_EQ(screen_text(console, 25), "bottom");
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
}

TEST_F(ScreenTest, FitRuleMovesATextThatDoesNotFit) {
  move_cursor(console, 5, 41);
  print_text(console, std::string(40, 'a'));
  EXPECT_EQ(console.row, 5);
  EXPECT_EQ(console.col, 81);
  move_cursor(console, 7, 41);
  print_text(console, std::string(41, 'b'));
  EXPECT_EQ(screen_text(console, 7), "");
  EXPECT_EQ(screen_text(console, 8), std::string(41, 'b'));
  // At column 1 a long text is not moved.
  move_cursor(console, 10, 1);
  print_text(console, std::string(90, 'c'));
  EXPECT_EQ(screen_text(console, 10), std::string(80, 'c'));
  EXPECT_EQ(console.row, 11);
  EXPECT_EQ(console.col, 11);
}

TEST_F(ScreenTest, EmptyTexts) {
  move_cursor(console, 3, 5);
  print_text(console, "");
  EXPECT_EQ(console.row, 3);
  EXPECT_EQ(console.col, 5);
  print_line(console, "");
  EXPECT_EQ(console.row, 4);
  EXPECT_EQ(console.col, 1);
}

TEST_F(ScreenTest, RangesOfTheConsoleOperations) {
  const test::StepEnd illegal = test::error_ending(ErrorKind::illegal_function_call);
  struct Case {
    const char* name;
    void (*op)(Console&);
    test::StepEnd end;
  } cases[] = {
      {"row 25", [](Console& console) { move_cursor(console, 25, 1); }, test::returned},
      {"row 26", [](Console& console) { move_cursor(console, 26, 1); }, illegal},
      {"row 0", [](Console& console) { move_cursor(console, 0, 1); }, illegal},
      {"column 0", [](Console& console) { move_cursor(console, 1, 0); }, illegal},
      {"column 81", [](Console& console) { move_cursor(console, 1, 81); }, illegal},
      {"row 25 with labels",
       [](Console& console) {
         toggle_key_labels(console);
         move_cursor(console, 25, 1);
       },
       illegal},
      {"foreground 32", [](Console& console) { set_colours(console, 32, 0); }, illegal},
      {"background 16", [](Console& console) { set_colours(console, 0, 16); }, illegal},
      {"negative colour", [](Console& console) { set_colours(console, -1, 0); }, illegal},
      {"spaces(-1)", [](Console&) { spaces(-1); }, illegal},
      {"char_text(256)", [](Console&) { char_text(256); }, illegal},
      {"char_text(-1)", [](Console&) { char_text(-1); }, illegal},
      {"char_text(255)", [](Console&) { char_text(255); }, test::returned},
  };
  for (const Case& c : cases) {
    console.key_labels = false;
    EXPECT_EQ(error_of([&] { c.op(console); }), c.end) << c.name;
  }
}

TEST_F(ScreenTest, ColoursFormTheAttribute) {
  set_colours(console, 31, 15);
  EXPECT_EQ(console.attr, 0xFF);
  set_colours(console, 4, 7);
  EXPECT_EQ(console.attr, 0x74);
  set_colours(console, 7, 7);
  clear_screen(console);
  for (int r = 0; r < screen_rows; ++r)
    for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(console.screen.cells[r][c].attr, 0x77) << r + 1 << "," << c + 1;
}

TEST_F(ScreenTest, Row25TextWrapsIntoTheScrolledWindow) {
  move_cursor(console, 24, 1);
  print_text(console, "row 24");
  move_cursor(console, 25, 75);
  print_text(console, "abcdef");  // fits exactly, reaches column 81
  print_text(console, "g");       // wraps: line end on row 25 scrolls, continues at row 24
  EXPECT_EQ(screen_text(console, 25).substr(74), "abcdef");
  EXPECT_EQ(screen_text(console, 23), "row 24");
  EXPECT_EQ(screen_text(console, 24), "g");
}

TEST_F(ScreenTest, ControlBytes) {
  struct Case {
    int row, col;
    uint8_t byte;
    int want_row, want_col;
  } cases[] = {
      {1, 1, 9, 1, 9},  {1, 73, 9, 1, 81},  {1, 9, 9, 1, 17}, {5, 5, 11, 1, 1}, {5, 80, 28, 6, 1}, {24, 80, 28, 24, 80},
      {5, 3, 28, 5, 4}, {5, 1, 29, 4, 80},  {1, 1, 29, 1, 1}, {5, 3, 30, 4, 3}, {1, 3, 30, 1, 3},  {24, 3, 31, 24, 3},
      {5, 3, 31, 6, 3}, {25, 3, 30, 25, 3}, {5, 3, 7, 5, 3},  {5, 3, 8, 5, 4},
  };
  for (const Case& c : cases) {
    move_cursor(console, c.row, c.col);
    output_byte(console, c.byte);
    EXPECT_EQ(console.row, c.want_row) << "byte " << int(c.byte) << " at " << c.row << "," << c.col;
    EXPECT_EQ(console.col, c.want_col) << "byte " << int(c.byte) << " at " << c.row << "," << c.col;
  }
}

TEST_F(ScreenTest, TabWritesSpacesAndByte8IsAGlyph) {
  move_cursor(console, 2, 73);
  print_text(console, "\t");
  EXPECT_EQ(screen_row(console, 2).substr(72), std::string(8, ' '));
  EXPECT_EQ(console.col, 81);
  move_cursor(console, 3, 1);
  print_text(console, "\xF9\xFA\x08");
  EXPECT_EQ(screen_row(console, 3).substr(0, 3), "\xF9\xFA\x08");
  EXPECT_EQ(console.col, 4);
}

TEST_F(ScreenTest, FormFeedClearsAndRedrawsRow25) {
  print_line(console, "something");
  toggle_key_labels(console);
  output_byte(console, 12);
  EXPECT_EQ(screen_text(console, 1), "");
  EXPECT_EQ(screen_text(console, 25), "1       2       3       4       5       6       7       8       9       10");
  EXPECT_EQ(console.row, 1);
}

TEST_F(ScreenTest, KeyLabelsLeaveThePrintPositionAndClearBlanksRow25) {
  move_cursor(console, 7, 7);
  toggle_key_labels(console);
  EXPECT_EQ(console.row, 7);
  EXPECT_EQ(console.col, 7);
  EXPECT_EQ(screen_row(console, 25).substr(0, 10), "1       2 ");
  toggle_key_labels(console);
  EXPECT_EQ(screen_text(console, 25), "");
}

TEST_F(ScreenTest, ReclaimOnRow25ScrollsOnce) {
  print_line(console, "first");
  reclaim_console(console, 25, 1);
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
  EXPECT_EQ(screen_text(console, 1), "");
  print_text(console, "next");
  EXPECT_EQ(screen_text(console, 24), "next");
}

TEST_F(ScreenTest, SystemWriteKeepsCellAttributesAndLeavesThePrintPosition) {
  set_colours(console, 4, 7);
  print_line(console, "banner line one");
  print_line(console, "banner line two");
  system_write(console, "\r\nFile not found\r\n");
  EXPECT_EQ(screen_text(console, 2), "File not foundo");  // the rest of the row stays visible
  EXPECT_EQ(console.screen.cells[1][0].attr, 0x74);
  EXPECT_EQ(console.screen.sys_row, 3);
  EXPECT_EQ(console.row, 3);  // the print position stays where printing left it
}

// A terminal rings no faster than ten times a second: a BEL sooner than
// 100 ms after the last one sent is dropped, whether it comes from the bell,
// from character output or from output through the system.
TEST_F(ScreenTest, BellsReachTheTerminalAtMostOncePer100ms) {
  constexpr Nanos ms = 1'000'000;
  using Ring = void (*)(Console&);
  Ring the_bell = [](Console& c) { bell(c); };
  Ring printed = [](Console& c) { print_text(c, "\a"); };
  Ring system = [](Console& c) { system_write(c, "\a"); };
  struct Step {
    Nanos at;
    Ring ring;
    bool sent;
  } steps[] = {
      {5 * ms, the_bell, true},    {6 * ms, printed, false},  {104 * ms, system, false}, {105 * ms, printed, true},
      {150 * ms, the_bell, false}, {204 * ms, system, false}, {205 * ms, system, true},  {9000 * ms, the_bell, true},
  };
  for (const Step& step : steps) {
    fake.clock = step.at;
    fake.terminal_out.clear();
    step.ring(console);
    present_screen(console);
    EXPECT_EQ(std::count(fake.terminal_out.begin(), fake.terminal_out.end(), '\a'), step.sent ? 1 : 0)
        << "at " << step.at / ms << " ms";
  }
  // Forty at once are one.
  fake.clock = 20'000 * ms;
  fake.terminal_out.clear();
  print_text(console, std::string(40, '\a'));
  present_screen(console);
  EXPECT_EQ(std::count(fake.terminal_out.begin(), fake.terminal_out.end(), '\a'), 1);
}

// Standard output and input that are not the console, on a terminal.
class ScreenRedirected : public test::FakeHostTest {
 protected:
  void configure_host() override {
    fake.stdout_console = false;
    fake.stdin_console = false;
  }
};

// Standard output that is not the console gets every BEL byte printed; the
// terminal none of them.
TEST_F(ScreenRedirected, EveryBelGoesToStandardOutput) {
  print_text(console, std::string(40, '\a'));
  system_write(console, "\a\a");
  finish_console(console);
  EXPECT_EQ(fake.stdout_out, std::string(42, '\a'));
  EXPECT_EQ(std::count(fake.terminal_out.begin(), fake.terminal_out.end(), '\a'), 0);
}

// Output through the system scrolls the whole screen, row 25 included, when
// it passes the bottom: every row moves up by one a scroll, the bottom row
// comes in blank in the colours of its last cell, and each written cell
// keeps its colours. Every row starts with its own number and has colours of
// its own, and others in its last cell.
TEST_F(ScreenTest, SystemOutputScrollsTheWholeScreen) {
  auto row_text = [](int row) {
    std::string text = "row " + std::to_string(row) + " ";
    return text + std::string(80 - text.size(), static_cast<char>('a' + row));
  };
  auto row_attr = [](int row) { return static_cast<uint8_t>(0x10 * (row % 8) + row % 16); };
  auto last_attr = [](int row) { return static_cast<uint8_t>(0x10 * ((row + 3) % 8) + (row + 5) % 16); };
  const std::string message = "Cannot write to COM1 (/dev/ttyS0): output held back for 3 seconds, abandoned";
  std::string long_text;
  while (long_text.size() < 250) long_text += message + " ";
  struct Case {
    const char* name;
    int row;  // where the system's cursor stands, in column 1
    std::string bytes;
    int scrolls;
    std::vector<std::string> bottom;  // the rows from the first written one down, after the scrolls
  } cases[] = {
      {"a short text on row 25", 25, "OK", 0, {"OK" + row_text(25).substr(2)}},
      {"a line end on row 25", 25, "OK\r\n", 1, {"OK" + row_text(25).substr(2), ""}},
      {"two line ends on row 24", 24, "A\r\n\r\nB", 1, {"A" + row_text(24).substr(1), row_text(25), "B"}},
      {"100 bytes on row 25", 25, long_text.substr(0, 100), 1, {long_text.substr(0, 80), long_text.substr(80, 20)}},
      {"200 bytes on row 24",
       24,
       long_text.substr(0, 200),
       1,
       {long_text.substr(0, 80), long_text.substr(80, 80), long_text.substr(160, 40)}},
      {"250 bytes on row 25",
       25,
       long_text.substr(0, 250),
       3,
       {long_text.substr(0, 80), long_text.substr(80, 80), long_text.substr(160, 80), long_text.substr(240, 10)}},
      {"the report after a message on row 25",
       25,
       message + "\r\nFile not found\r\n",
       2,
       {message + row_text(25).substr(message.size()), "File not found", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_screen(console);
    for (int row = 1; row <= 25; ++row) {
      set_colours(console, row_attr(row) & 15, row_attr(row) >> 4);
      move_cursor(console, row, 1);
      print_text(console, row_text(row).substr(0, 79));
      set_colours(console, last_attr(row) & 15, last_attr(row) >> 4);
      print_text(console, row_text(row).substr(79));
    }
    set_colours(console, 7, 0);
    move_cursor(console, c.row, 1);
    system_write(console, c.bytes);
    // Where each row came from, 0 for a row the scrolls brought in.
    for (int row = 1; row <= 25; ++row) {
      int from = row + c.scrolls <= 25 ? row + c.scrolls : 0;
      std::string text = from ? row_text(from) : "";
      int written = row - (c.row - c.scrolls);
      if (written >= 0 && written < static_cast<int>(c.bottom.size()))
        text = c.bottom[static_cast<std::size_t>(written)];
      text.resize(80, ' ');
      EXPECT_EQ(screen_row(console, row), text) << "row " << row;
      for (int col = 1; col <= 80; ++col) {
        // A row brought in has the colours of the last cell of row 25.
        uint8_t attr = !from ? last_attr(25) : col < 80 ? row_attr(from) : last_attr(from);
        EXPECT_EQ(int(console.screen.cells[row - 1][col - 1].attr), int(attr)) << "row " << row << " column " << col;
      }
    }
  }
}

TEST_F(ScreenRedirected, BytesGoToStandardOutputWithCrLf) {
  clear_screen(console);
  print_line(console, "ab\tc");
  print_text(console, std::string(75, 'x'));
  print_text(console, "123456");  // does not fit in the 5 columns left on the output line
  print_text(console, "\n");
  EXPECT_EQ(fake.stdout_out, "ab\tc\r\n" + std::string(75, 'x') + "\r\n123456\r\n");
  EXPECT_EQ(test::screen_text(console, 1), "");  // the screen is not written
  finish_console(console);
}

TEST_F(ScreenTest, PrinterCopyGoesToThePrinterAndAFailureIsError57) {
  toggle_printer_copy(console);
  print_line(console, "AT");
  EXPECT_EQ(fake.printer_out, "AT\r\n");
  fake.printer_fails = true;
  EXPECT_EQ(error_of([&] { print_text(console, "x"); }), ErrorKind::device_io_error);
}

// An empty DIALFRAG_PRN names no printer, and the default one is not taken
// in its place: "Device unavailable", after a line that says why.
TEST_F(ScreenTest, PrinterSetButEmptyIsError68WithItsLine) {
  fake.stdout_console = false;
  restart_console();
  fake.printer_empty = true;
  toggle_printer_copy(console);
  fake.stdout_out.clear();
  EXPECT_EQ(error_of([&] { print_text(console, "x"); }), ErrorKind::device_unavailable);
  EXPECT_EQ(fake.printer_out, "");
  EXPECT_EQ(fake.stdout_out, "x\r\nDIALFRAG_PRN is set but empty");
}

}  // namespace
}  // namespace dialfrag
