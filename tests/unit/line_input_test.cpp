// The line input on the fake host: the parse, the editor key by key (the
// resulting line shows where the cursor stood), groups of typed-ahead
// characters, the display while typing (wrap, scroll, uncovered cells),
// "Redo from start", the break report, and redirected input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "support/terminal_bytes.h"
#include "terminal/cp437.h"

namespace dialfrag {
namespace {

using namespace std::string_literals;
using test::error_of;
using test::FakeHost;
using test::screen_row;
using test::screen_text;
using namespace test::keys;

constexpr Nanos ms = 1'000'000;

TEST(ParseLineValue, TheDocumentedExamples) {
  FakeHost fake;
  RunScope scope(fake);
  struct Case {
    std::string line;
    bool parses;
    std::string value;
  } cases[] = {
      {"555-1234", true, "555-1234"},
      {"  555 1234  ", true, "555 1234"},
      {"9,5551234", false, ""},
      {"\"9,5551234\"", true, "9,5551234"},
      {"", true, ""},
      {"     ", true, ""},
      {"\t\n 12", true, "12"},
      {"12\t", true, "12\t"},  // only spaces are taken off the end
      {"abc,", false, ""},
      {",", false, ""},
      {"\"open quote", true, "open quote"},
      {"  \"a b\"  \t", true, "a b"},
      {"\"a\"b", false, ""},
      {"\"a\",b", false, ""},
      {"\"\"", true, ""},
      {"a\"b\"", true, "a\"b\""},
      {"MiXeD", true, "MiXeD"},
      {"\x01\xff", true, "\x01\xff"},
  };
  for (const Case& c : cases) {
    Text value("unchanged");
    EXPECT_EQ(parse_line_value(c.line, value), c.parses) << "line [" << c.line << "]";
    if (c.parses) {
      EXPECT_EQ(value.view(), c.value) << "line [" << c.line << "]";
    }
  }
}

// A terminal's bell rings at most once in this time.
constexpr Nanos key_gap = 100 * ms;

class LineInputTest : public test::FakeHostTest {
 protected:
  // Called again by tests that start over: the console is made fresh.
  void SetUp() override {
    restart_console();
    fake.type("\x1b[?62c");  // the terminal answers the fence: no kitty protocol
    clear_screen(console);
    move_cursor(console, 10, 1);
    print_text(console, "ATDT");
  }

  // Each key arrives on its own, a bell's interval after the one before, so
  // that the bell of every refused key reaches the terminal.
  void keys(std::initializer_list<std::string> list) {
    for (const std::string& k : list) fake.type(k, key_gap);
  }
  // Characters typed one at a time.
  void type_slowly(const std::string& text) {
    for (char c : text) fake.type(std::string(1, c), 50 * ms);
  }
  std::string input() { return std::string(input_text(console, "").view()); }
  int bells() { return static_cast<int>(std::count(fake.terminal_out.begin(), fake.terminal_out.end(), '\a')); }

  // What ended an input that ends the run.
  test::StepEnd end_of_input() {
    return error_of([&] { input_text(console, ""); });
  }
};

TEST_F(LineInputTest, TypingStartsBehindThePromptAndEndsOnTheNextRow) {
  type_slowly("555-1234\r");
  EXPECT_EQ(input(), "555-1234");
  EXPECT_EQ(screen_text(console, 10), "ATDT555-1234");
  EXPECT_EQ(console.row, 11);
  EXPECT_EQ(console.col, 1);
}

struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // Enter follows
  std::string row;                // row 10 after Enter, behind "ATDT"
  int bells = 0;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditorKeys : public LineInputTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditorKeys, GiveTheLine) {
  const EditCase& c = GetParam();
  for (const std::string& k : c.keys) fake.type(k, key_gap);
  fake.type("\r", key_gap);
  std::string value = input();
  EXPECT_EQ(screen_text(console, 10), "ATDT" + c.row);
  Text expected;
  ASSERT_TRUE(parse_line_value(c.row, expected));
  EXPECT_EQ(value, expected.view());
  EXPECT_EQ(bells(), c.bells);
}

const EditCase edit_cases[] = {
    {"overwrite", {"a", "b", "c", left, left, "X"}, "aXc"},
    {"insert", {"a", "b", "c", home, ins, "X", "Y"}, "XYabc"},
    {"ctrl_r_twin_of_ins", {"a", "b", "c", home, "\x12", "X"}, "Xabc"},
    {"ins_twice_is_off", {"a", "b", home, ins, ins, "X"}, "Xb"},
    {"left_switches_insert_off", {"a", "b", "c", ins, left, "X"}, "abX"},
    {"home_switches_insert_off", {"a", "b", "c", ins, home, "X"}, "Xbc"},
    {"ctrl_j_switches_insert_off", {"a", "b", "c", home, ins, "\n", "X"}, "Xbc"},
    {"backspace_keeps_insert", {"a", "b", "c", home, ins, "X", backspace, "Y"}, "Yabc"},
    {"backspace", {"a", "b", "c", backspace}, "ab"},
    {"ctrl_h_twin", {"a", "b", "c", "\x08", "\x08"}, "a"},
    {"backspace_at_place_0", {"5", "5", "5", home, backspace}, "55"},
    {"backspace_on_empty_line", {backspace, "1"}, "1"},
    {"backspace_mid_line", {"a", "b", "c", left, backspace, "X"}, "aX"},
    {"del", {"a", "b", "c", home, del}, "bc"},
    {"del_at_end", {"a", "b", "c", del, "d"}, "abcd"},
    {"esc_erases", {"a", "b", "c", esc, "d"}, "d"},
    {"ctrl_u_erases", {"a", "b", "c", left, "\x15", "d"}, "d"},
    {"esc_on_empty_line", {esc, "1"}, "1"},
    {"left_at_0", {"a", "b", "c", home, left, "X"}, "Xbc"},
    {"ctrl_close_bracket_twin_of_left", {"a", "b", "c", "\x1d", "X"}, "abX"},
    {"right", {"a", "b", "c", home, right, "X"}, "aXc"},
    {"ctrl_backslash_twin_of_right", {"a", "b", "c", home, "\x1c", "X"}, "aXc"},
    {"right_at_end_enters_a_space", {"5", "5", "5", right, "1"}, "555 1"},
    {"right_at_end_then_enter", {"5", "5", "5", right}, "555"},
    {"home_end", {"a", "b", "c", home, end_key, "X"}, "abcX"},
    {"ctrl_k_ctrl_n_twins", {"a", "b", "c", "\x0b", "X", "\x0e", "Y"}, "XbcY"},
    {"ctrl_left_from_end", {"a", "b", " ", "c", "d", " ", " ", "e", "f", ctrl_left, "X"}, "ab cd  Xf"},
    {"ctrl_left_twice", {"a", "b", " ", "c", "d", " ", "e", ctrl_left, ctrl_left, "X"}, "ab Xd e"},
    {"ctrl_left_inside_a_word", {"a", "b", " ", "c", "d", "e", left, ctrl_left, "X"}, "ab Xde"},
    {"ctrl_left_no_word_before", {" ", " ", "a", home, right, ctrl_left, "X"}, "X a"},
    {"ctrl_b_twin", {"a", "b", " ", "c", "d", "\x02", "X"}, "ab Xd"},
    {"ctrl_left_separators", {"1", "-", "2", ".", ".", ctrl_left, "X"}, "1-X.."},
    {"ctrl_left_to_the_first_word", {"1", "-", "2", ".", ".", ctrl_left, ctrl_left, "X"}, "X-2.."},
    {"ctrl_right", {"a", "b", " ", " ", "c", "d", home, ctrl_right, "X"}, "ab  Xd"},
    {"ctrl_right_at_last_word", {"a", "b", " ", "c", "d", home, ctrl_right, ctrl_right, "X"}, "ab cdX"},
    {"ctrl_f_twin", {"a", "b", "-", "c", home, "\x06", "X"}, "ab-X"},
    {"ctrl_end", {"a", "b", "c", "d", home, right, ctrl_end, "X"}, "aX"},
    {"ctrl_e_twin", {"a", "b", "c", "d", left, left, "\x05"}, "ab"},
    {"tab", {"a", "b", "\t", "X"}, "ab      X"},
    {"tab_at_8", {"1", "2", "3", "4", "5", "6", "7", "8", "\t", "X"}, "12345678        X"},
    {"tab_in_insert_mode", {"a", "b", home, ins, "\t"}, "        ab"},
    {"f_keys_do_nothing", {"a", f1, "\x1b[24~", "b"}, "ab"},
    {"f1_to_f10_do_nothing",
     {"a", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
      "\x1b[21~", "b"},
     "ab"},
    {"unlisted_keys_never_arrive", {"a", ctrl_up, "b"}, "ab"},
    {"refused_keys_ring",
     {"a", up, "\x07", "\x0c", "\x1e", "\x1f", "\x1b[Z",
      "\x1b"
      "a",
      "b"},
     "ab",
     7},
    {"printable_control_characters",
     {"\x01", "\x04", "\x0f", "\x10", "\x11", "\x13", "\x16", "\x17", "\x18", "\x19", "\x1a"},
     "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
    {"enter_mid_line_takes_it_all", {"1", "2", "3", home, right}, "123"},
};

INSTANTIATE_TEST_SUITE_P(LineInput, EditorKeys, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Left and Ctrl-Right take only letters and digits for a word: every
// other byte that can be typed into the line separates words. Each byte
// stands between two words; Ctrl-Left from the end and Ctrl-Right from the
// start then stop either behind it or at the line's far end.
TEST_F(LineInputTest, OnlyLettersAndDigitsMakeWords) {
  const std::string typed_controls = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";
  for (int b = 1; b < 256; ++b) {
    if (b < 32 && typed_controls.find(static_cast<char>(b)) == std::string::npos) continue;
    const std::string key = b < 0x7f ? std::string(1, static_cast<char>(b))
                                     : std::string(cp437_glyph_utf8(static_cast<uint8_t>(b)));
    const bool word = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
    const std::string mid(1, static_cast<char>(b));
    struct Way {
      std::vector<std::string> keys;
      std::string in_a_word, between_words;
    };
    const Way ways[] = {
        {{"A", "B", key, "A", "B", ctrl_left, "X"}, "XB" + mid + "AB", "AB" + mid + "XB"},
        {{"A", "B", key, "A", "B", home, ctrl_right, "X"}, "AB" + mid + "ABX", "AB" + mid + "XB"},
    };
    for (const Way& way : ways) {
      SetUp();
      for (const std::string& k : way.keys) fake.type(k, key_gap);
      fake.type("\r", key_gap);
      // A comma or a quote makes the line no value ("Redo from start", then
      // no more keys); row 10 shows the line either way.
      try {
        input();
      } catch (const test::InputExhausted&) {
      }
      EXPECT_EQ(screen_text(console, 10), "ATDT" + (word ? way.in_a_word : way.between_words)) << "byte " << b;
    }
  }
}

// Random editing: whatever the keys, the screen from the start place shows
// exactly the line that is returned, and the print position stays on the screen.
TEST_F(LineInputTest, TheScreenAlwaysShowsTheLine) {
  const std::vector<std::string> editing = {backspace, del,        left,     right,  home,  end_key,
                                            ctrl_left, ctrl_right, ctrl_end, "\t",   ins,   esc,
                                            "\x15",    f1,         up,       "\x1c", "\x1d"};
  std::mt19937 random(1234);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SetUp();
    int count = static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) {
      unsigned pick = random() % 10;
      if (pick < 5) {
        std::string group;
        int length = 1 + static_cast<int>(random() % (pick == 0 ? 30 : 2));
        for (int j = 0; j < length; ++j) group.push_back("ab c-19Z"[random() % 8]);
        fake.type(group, 50 * ms);
      } else {
        fake.type(editing[random() % editing.size()], 50 * ms);
      }
    }
    fake.type("\r", 50 * ms);
    std::string value = input();
    ASSERT_LE(value.size(), 255u);
    std::string shown = screen_row(console, 10).substr(4);
    for (int row = 11; row <= 14; ++row) shown += screen_row(console, row);
    std::size_t first = shown.find_first_not_of(' ');
    shown = first == std::string::npos ? "" : shown.substr(first, shown.find_last_not_of(' ') - first + 1);
    ASSERT_EQ(shown, value) << "round " << round;
    ASSERT_GE(console.row, 11);
    ASSERT_LE(console.row, 15);
    ASSERT_EQ(console.col, 1);
  }
}

TEST_F(LineInputTest, CursorShapeFollowsTheMode) {
  keys({"a", ins});
  fake.type("\r", 50 * ms);
  std::size_t mark = 0;
  input();
  // Underline while overwriting, half block after Ins.
  std::size_t underline = fake.terminal_out.find("\x1b[3 q", mark);
  std::size_t half = fake.terminal_out.find("\x1b[1 q", mark);
  ASSERT_NE(underline, std::string::npos);
  ASSERT_NE(half, std::string::npos);
  EXPECT_LT(underline, half);
}

TEST_F(LineInputTest, TheLineHolds255Bytes) {
  type_slowly(std::string(256, '7') + "\r");
  EXPECT_EQ(input(), std::string(255, '7'));
  EXPECT_EQ(bells(), 1);
}

// Every key past the limit rings the bell, but the terminal gets at most
// one BEL per 100 ms: 10,000 keys in a second are 10 or 11 BELs.
TEST_F(LineInputTest, AFloodOfRefusedKeysRingsAtMostTenTimesASecond) {
  fake.type(std::string(255, '7'), key_gap);
  for (int key = 0; key < 10'000; ++key) fake.type("8", 100'000);  // 0.1 ms apart
  fake.type("\r", key_gap);
  EXPECT_EQ(input(), std::string(255, '7'));
  EXPECT_GE(bells(), 10);
  EXPECT_LE(bells(), 11);
}

TEST_F(LineInputTest, TabPastTheLimitEntersNothing) {
  type_slowly(std::string(250, '1'));
  keys({"\t", "\t"});
  type_slowly("2345\r");
  EXPECT_EQ(input(), std::string(250, '1') + "2345");
  EXPECT_EQ(bells(), 2);
}

TEST_F(LineInputTest, TypedAheadCharactersEnterAsGroups) {
  fake.type(std::string(20, 'x') + "\r", 50 * ms);  // all waiting at once
  EXPECT_EQ(input(), std::string(20, 'x'));
  EXPECT_EQ(screen_text(console, 10), "ATDT" + std::string(20, 'x'));
}

// Characters waiting together enter in groups of at most 16, each entered
// whole or refused whole with one bell; near the 255-byte limit the size of
// the groups decides which of them the line keeps.
TEST_F(LineInputTest, WaitingCharactersEnterInGroupsOfAtMost16) {
  const std::string waiting_text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  struct Case {
    std::size_t typed;    // characters typed one at a time first
    std::size_t waiting;  // then this many arrive at once
    std::string kept;     // the waiting characters that enter the line
    int bells;
  } cases[] = {
      {0, 40, waiting_text.substr(0, 40), 0},
      {250, 5, "ABCDE", 0},
      {250, 9, "", 1},
      {239, 16, "ABCDEFGHIJKLMNOP", 0},
      {240, 16, "", 1},
      {238, 17, "ABCDEFGHIJKLMNOPQ", 0},
      {239, 17, "ABCDEFGHIJKLMNOP", 1},
      {240, 17, "Q", 1},
      {224, 32, "ABCDEFGHIJKLMNOP", 1},
      {223, 33, waiting_text.substr(0, 32), 1},
      {222, 33, waiting_text.substr(0, 33), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.typed) + " typed, " + std::to_string(c.waiting) + " waiting");
    SetUp();
    fake.terminal_out.clear();
    type_slowly(std::string(c.typed, '1'));
    fake.type(waiting_text.substr(0, c.waiting), 50 * ms);
    fake.type("\r", 50 * ms);
    std::string line = input();
    EXPECT_EQ(line.substr(0, c.typed), std::string(c.typed, '1'));
    EXPECT_EQ(line.substr(std::min(c.typed, line.size())), c.kept) << "behind the characters typed first";
    EXPECT_EQ(bells(), c.bells);
  }
}

TEST_F(LineInputTest, AGroupStopsAtAnEditingKey) {
  fake.type("ab" + left + "cd\r", 50 * ms);
  EXPECT_EQ(input(), "acd");
}

TEST_F(LineInputTest, TheLineWrapsAtColumn80) {
  type_slowly(std::string(80, 'w'));
  fake.type("\r", 50 * ms);
  input();
  EXPECT_EQ(screen_text(console, 10), "ATDT" + std::string(76, 'w'));
  EXPECT_EQ(screen_text(console, 11), "wwww");
  EXPECT_EQ(console.row, 12);
  EXPECT_EQ(console.col, 1);
}

TEST_F(LineInputTest, ShorteningBlanksTheUncoveredCells) {
  type_slowly(std::string(80, 'w'));
  keys({esc, "x", "y", "z", home, del});
  fake.type("\r", 50 * ms);
  EXPECT_EQ(input(), "yz");
  EXPECT_EQ(screen_row(console, 10), "ATDTyz" + std::string(74, ' '));
  EXPECT_EQ(screen_row(console, 11), std::string(80, ' '));
}

TEST_F(LineInputTest, EnterStartsTheLineEndWhereTheCursorStands) {
  type_slowly(std::string(80, 'w'));
  keys({home});
  fake.type("\r", 50 * ms);
  input();
  EXPECT_EQ(console.row, 11);  // the line end came from row 10
  EXPECT_EQ(console.col, 1);
}

TEST_F(LineInputTest, TypingPastRow24ScrollsTheWindow) {
  move_cursor(console, 24, 1);
  print_text(console, "ATDT");
  type_slowly(std::string(100, 'n'));
  keys({home, "X", ctrl_end});
  fake.type("\r", 50 * ms);
  EXPECT_EQ(input(), "X");
  EXPECT_EQ(screen_text(console, 23), "ATDTX");
  EXPECT_EQ(screen_text(console, 24), "");
  EXPECT_EQ(screen_text(console, 9), "ATDT");  // row 10 moved up with the window
  EXPECT_EQ(console.row, 24);
  EXPECT_EQ(console.col, 1);
}

TEST_F(LineInputTest, FullRowAtTheBottomEndsAtColumn81) {
  move_cursor(console, 24, 1);
  type_slowly(std::string(80, 'f'));
  fake.type("\r", 50 * ms);
  input();
  // The full row needs no scroll; Enter's line end scrolls once.
  EXPECT_EQ(screen_text(console, 23), std::string(80, 'f'));
  EXPECT_EQ(console.row, 24);
}

TEST_F(LineInputTest, CtrlTTogglesTheKeyLabels) {
  keys({"\x14"});
  fake.type("\r", 50 * ms);
  input();
  EXPECT_TRUE(console.key_labels);
  EXPECT_EQ(screen_text(console, 25).substr(0, 9), "1       2");
}

TEST_F(LineInputTest, RedoFromStartOnRows11To13) {
  type_slowly("9,5551234\r555\r");
  EXPECT_EQ(input(), "555");
  EXPECT_EQ(screen_text(console, 10), "ATDT9,5551234");
  EXPECT_EQ(screen_text(console, 11), "");
  EXPECT_EQ(screen_text(console, 12), "Redo from start");
  EXPECT_EQ(screen_text(console, 13), "555");
  EXPECT_EQ(console.row, 14);
}

TEST_F(LineInputTest, RedoPrintsThePromptAgain) {
  type_slowly("a,b\rc\r");
  Text value = input_text(console, "No? ");
  EXPECT_EQ(value.view(), "c");
  EXPECT_EQ(screen_text(console, 10), "ATDTNo? a,b");
  EXPECT_EQ(screen_text(console, 12), "Redo from start");
  EXPECT_EQ(screen_text(console, 13), "No? c");
}

// The program's one form of line input: the prompt as it is, with no
// question mark added, and a line end after Enter.
TEST_F(LineInputTest, ThePromptGetsNoQuestionMarkAndEnterEndsTheLine) {
  type_slowly("12\r");
  input_text(console, "No");
  EXPECT_EQ(screen_text(console, 10), "ATDTNo12");
  EXPECT_EQ(console.row, 11);
  EXPECT_EQ(console.col, 1);
}

TEST_F(LineInputTest, EmptyAndBlankLinesGiveTheEmptyText) {
  type_slowly("\r   \r");
  EXPECT_EQ(input(), "");
  EXPECT_EQ(input(), "");
  EXPECT_EQ(screen_text(console, 12), "");  // no "Redo from start"
}

// Ctrl-C and Ctrl-Break end the run on a break with the system's cursor at
// the end of the typed text, where the frame's report then begins.
TEST_F(LineInputTest, BreakLeavesTheReportPlaceBehindTheText) {
  struct Case {
    const char* name;
    std::string typed;              // one at a time
    std::vector<std::string> keys;  // then these
    std::string row_10, row_11;     // with the report's "*Break*" written
  } cases[] = {
      {"ctrl_c", "555", {home, "\x03"}, "ATDT555*Break*", ""},
      {"ctrl_break", "555", {home, ctrl_break}, "ATDT555*Break*", ""},
      {"after_a_full_row", std::string(76, 'b'), {"\x03"}, "ATDT" + std::string(76, 'b'), "*Break*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    type_slowly(c.typed);
    for (const std::string& k : c.keys) fake.type(k, 50 * ms);
    EXPECT_EQ(end_of_input(), test::break_ending);
    system_write(console, "*Break*");
    EXPECT_EQ(screen_text(console, 10), c.row_10);
    EXPECT_EQ(screen_text(console, 11), c.row_11);
  }
}

TEST_F(LineInputTest, PrinterCopyGetsTheWholeLineAtEnter) {
  toggle_printer_copy(console);
  type_slowly("12");
  keys({backspace, "3", "\r"});
  EXPECT_EQ(input(), "13");
  EXPECT_EQ(fake.printer_out, "13\r\n");
}

class RedirectedLineInputTest : public LineInputTest {
 protected:
  void SetUp() override {}
  void start(bool stdin_console, bool stdout_console) {
    fake.stdin_console = stdin_console;
    fake.stdout_console = stdout_console;
    LineInputTest::SetUp();
  }
};

TEST_F(RedirectedLineInputTest, StandardInputBytesAreKeys) {
  start(false, true);
  // Line feed does nothing, 8 deletes, 29 moves left.
  fake.feed_stdin(
      "5\n5\x08"
      "1\x1d"
      "2\r");
  EXPECT_EQ(input(), "52");
  EXPECT_EQ(screen_text(console, 10), "ATDT52");
  // No decoding: the Esc byte erases the line and the rest are characters.
  fake.feed_stdin("ab\x1b[D\r");
  EXPECT_EQ(input(), "[D");
  EXPECT_EQ(screen_text(console, 11), "[D");
}

TEST_F(RedirectedLineInputTest, StandardInputEndingBeforeEnterIsError62) {
  start(false, false);
  fake.feed_stdin("555");
  EXPECT_EQ(end_of_input(), ErrorKind::input_past_end);
}

TEST_F(RedirectedLineInputTest, RedirectedOutputGetsTheLineAtEnter) {
  start(true, false);
  type_slowly("55");
  keys({left, "6", "\r"});
  EXPECT_EQ(input(), "56");
  EXPECT_EQ(fake.stdout_out, "ATDT56\r\n");
  EXPECT_EQ(screen_text(console, 10), "56");  // shown where the screen's print position was
}

TEST_F(RedirectedLineInputTest, BothRedirected) {
  start(false, false);
  fake.feed_stdin("a,b\r\"a,b\"\r");
  EXPECT_EQ(input(), "a,b");
  EXPECT_EQ(fake.stdout_out, "ATDTa,b\r\n\r\nRedo from start\r\n\"a,b\"\r\n");
  EXPECT_EQ(screen_text(console, 10), "");
}

}  // namespace
}  // namespace dialfrag
