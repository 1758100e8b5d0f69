// The keyboard on the fake host: key texts and pairs, the dropped keys, the
// timed pause on the clock grid, the key-press watch with its hold and
// printer-copy requests, standard input that is not the console, and the
// terminal side (raw mode and the kitty protocol behind its fence).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/lifecycle.h"
#include "console/screen.h"
#include "support/console_test.h"
#include "support/endings.h"
#include "support/fake_host.h"
#include "support/terminal_bytes.h"
#include "terminal/sequences.h"

namespace dialfrag {
namespace {

using namespace std::string_literals;
using test::error_of;
using test::FakeHost;
using test::InputExhausted;
using namespace test::keys;

constexpr Nanos ms = 1'000'000;
constexpr Nanos seconds = 1'000 * ms;

// The grid, computed independently of the program's arithmetic: tick k is at
// k * 65536 / 1193182 s (rounded down to the nanosecond).
__extension__ typedef __int128 wide;
constexpr wide grid_a = 65'536'000'000'000;
constexpr wide grid_b = 1'193'182;
Nanos grid_tick(int64_t k) { return static_cast<Nanos>(static_cast<wide>(k) * grid_a / grid_b); }
// The last tick at or before t.
int64_t grid_index(Nanos t) { return static_cast<int64_t>(((static_cast<wide>(t) + 1) * grid_b - 1) / grid_a); }

class KeyboardTest : public test::ConsoleTest {
 protected:
  // Standard input stays the console: the keys are typed on the terminal.
  void configure_host() override {}

  KeyCode key(uint8_t ch, uint8_t ext = 0) { return KeyCode{ch, ext}; }

  // Polls as the answer loop does, sleeping until the terminal sends more
  // between polls, until a key comes or three polls have found none.
  Text poll_until_a_key() {
    Text got;
    for (int polls = 0; polls < 3 && got.empty(); ++polls) {
      got = poll_key(console);
      if (got.empty()) wait_for_key_press(console);
    }
    return got;
  }
};

TEST_F(KeyboardTest, PollKeyGivesTheKeyTexts) {
  struct Case {
    std::string typed;
    std::string text;
  } cases[] = {
      {f1, "\0;"s},        {up, "\0H"s},          {"\r", "\r"},         {"\t", "\t"},
      {"\x7f", "\b"},      {"\x03", "\x03"},      {"a", "a"},           {"\xc3\x84", "\x8e"},
      {"\x1b[6~", "\0Q"s}, {"\x1b[1;5D", "\0s"s}, {ctrl_prtsc, "\0r"s},
  };
  for (const Case& c : cases) {
    fake.type(c.typed);
    EXPECT_EQ(poll_key(console).view(), c.text) << "typed " << c.typed;
  }
}

TEST_F(KeyboardTest, PollKeyDropsCtrlBreakAndUnlistedKeysAndGoesOn) {
  fake.type(ctrl_break + ctrl_up + "\x1b[1;3H" + "x");  // Alt-Home is unlisted too
  EXPECT_EQ(poll_key(console).view(), "x");
  fake.type(ctrl_break + ctrl_up);
  EXPECT_EQ(poll_key(console).view(), "");
}

TEST_F(KeyboardTest, PollKeyWithNothingWaitingReturnsAtOnce) {
  fake.type("q", 3 * seconds);
  EXPECT_EQ(poll_key(console).view(), "");
  EXPECT_EQ(poll_key(console).view(), "");
  EXPECT_EQ(fake.clock, 0);
  // Between polls the answer loop sleeps until the key arrives instead of spinning.
  wait_for_key_press(console);
  EXPECT_EQ(fake.clock, 3 * seconds);
  EXPECT_EQ(poll_key(console).view(), "q");
  EXPECT_EQ(poll_key(console).view(), "");
  EXPECT_THROW(wait_for_key_press(console), InputExhausted);
}

TEST_F(KeyboardTest, LoneEscSettlesAfterItsTimeout) {
  fake.type("\x1b");
  EXPECT_EQ(poll_until_a_key().view(), "\x1b");
  // Esc followed at once by a key is that key with Alt.
  fake.type(
      "\x1b"
      "a");
  EXPECT_EQ(poll_key(console).view(), "\0\x1e"s);
}

TEST_F(KeyboardTest, WaitKeyGivesPairsAndDropsUnlistedKeys) {
  struct Case {
    std::string typed;
    KeyCode want;
  } cases[] = {
      {"a", key('a')},         {"\r", key(13)},  {f1, key(0, 59)},          {up, key(0, 72)},
      {ctrl_break, key(0, 0)}, {"\x03", key(3)}, {ctrl_up + "z", key('z')}, {"\x1b[24;5~", key(0, 138)},  // Ctrl-F12
  };
  for (const Case& c : cases) {
    fake.type(c.typed, 10 * ms);
    KeyCode got = wait_key(console, CursorShape::underline);
    EXPECT_EQ(got.ch, c.want.ch) << "typed " << c.typed;
    EXPECT_EQ(got.ext, c.want.ext) << "typed " << c.typed;
  }
}

// Every extended code 0 to 255, written out from the table of the extended
// keys the console knows: a row of sixteen codes a line, 1 for a listed code.
constexpr std::string_view listed_codes[16] = {
    "0001000000000001",  //   0- 15: 3 Ctrl-2, 15 Shift-Tab
    "1111111111000011",  //  16- 31: 16-25 Alt-Q to Alt-P, 30-31 Alt-A, Alt-S
    "1111111000001111",  //  32- 47: 32-38 Alt-D to Alt-L, 44-47 Alt-Z to Alt-V
    "1110000000011111",  //  48- 63: 48-50 Alt-B to Alt-M, 59-63 F1 to F5
    "1111100111010101",  //  64- 79: 64-68 F6 to F10, 71 Home, 72 Up, 73 PgUp, 75 Left, 77 Right, 79 End
    "1111111111111111",  //  80- 95: 80 Down, 81 PgDn, 82 Ins, 83 Del, 84-95 F1 to F10 with Shift, ...
    "1111111111111111",  //  96-111: ... with Ctrl, with Alt
    "1111111111111111",  // 112-127: 112-113 Alt-F9, Alt-F10, 114 Ctrl-PrtSc, 115-119 Ctrl-Left to
                         //          Ctrl-Home, 120-127 Alt-1 to Alt-8
    "1111111111111000",  // 128-143: 128-131 Alt-9, Alt-0, Alt-minus, Alt-equals, 132 Ctrl-PgUp,
                         //          133-140 F11 and F12 alone, with Shift, Ctrl and Alt
    "0000000000000000",  // 144-159
    "0000000000000000",  // 160-175
    "0000000000000000",  // 176-191
    "0000000000000000",  // 192-207
    "0000000000000000",  // 208-223
    "0000000000000000",  // 224-239
    "0000000000000000",  // 240-255
};

TEST(KeyboardCodes, ListedExtendedCodes) {
  for (std::string_view row : listed_codes) ASSERT_EQ(row.size(), 16u);
  for (int k = 0; k <= 255; ++k) {
    bool want = listed_codes[k / 16][k % 16] == '1';
    EXPECT_EQ(listed_extended_code(static_cast<uint8_t>(k)), want) << "extended code " << k;
  }
}

TEST_F(KeyboardTest, WaitKeyShowsTheCursorOnlyWhileItWaits) {
  fake.type("a", 1 * seconds);
  fake.terminal_out.clear();
  wait_key(console, CursorShape::half_block);
  EXPECT_NE(fake.terminal_out.find("\x1b[1 q"), std::string::npos);
  EXPECT_NE(fake.terminal_out.find("\x1b[?25h"), std::string::npos);
  EXPECT_FALSE(console.screen.cursor_visible);

  fake.type("b", 1 * seconds);
  fake.terminal_out.clear();
  wait_key(console, CursorShape::underline);
  EXPECT_NE(fake.terminal_out.find("\x1b[3 q"), std::string::npos);

  // A key already waiting is taken without showing the cursor.
  fake.type("c");
  fake.terminal_out.clear();
  wait_key(console, CursorShape::underline);
  present_screen(console);
  EXPECT_EQ(fake.terminal_out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(KeyboardTest, PeekKeyLeavesTheKeyForTheNextRead) {
  fake.type(ctrl_up + "k");
  KeyCode got;
  ASSERT_TRUE(peek_key(console, got));
  EXPECT_EQ(got.ch, 'k');
  EXPECT_EQ(poll_key(console).view(), "k");
  EXPECT_FALSE(peek_key(console, got));
}

TEST(PauseTicks, FollowTheTickFormula) {
  struct Case {
    int32_t n;
    int64_t ticks;
  } cases[] = {{1, 18},     {5, 91},           {2, 36}, {3, 55}, {8, 146},
               {10, 182},   {131071, 2385492}, {0, 0},  {-1, 0}, {-2147483647 - 1, 0},
               {131072, 0}, {2147483647, 0}};
  for (const Case& c : cases) EXPECT_EQ(pause_ticks(c.n), c.ticks) << "n = " << c.n;
}

TEST(TickDeadline, EndsOnTheGrid) {
  for (Nanos from :
       {Nanos{0}, Nanos{1}, grid_tick(7), grid_tick(7) - 1, Nanos{123'456'789'012}, Nanos{86'400} * seconds * 365}) {
    int64_t last = grid_index(from);
    ASSERT_LE(grid_tick(last), from);
    ASSERT_GT(grid_tick(last + 1), from);
    for (int64_t t : {1, 18, 91}) EXPECT_EQ(tick_deadline(from, t), grid_tick(last + t)) << "from " << from;
  }
}

TEST_F(KeyboardTest, PauseLastsItsTicksOnTheGrid) {
  struct Case {
    int32_t n;
    int64_t ticks;
    Nanos start;
  } cases[] = {{5, 91, 0}, {1, 18, 0}, {5, 91, 1'000'000'003}, {1, 18, grid_tick(40)}};
  for (const Case& c : cases) {
    fake.clock = c.start;
    int64_t last = grid_index(c.start);
    pause_seconds(console, c.n);
    EXPECT_EQ(fake.clock, grid_tick(last + c.ticks)) << "n = " << c.n << " from " << c.start;
  }
}

TEST_F(KeyboardTest, KeyPressEndsThePauseAndStaysInTheBuffer) {
  fake.type(fence_answer);
  fake.type("x", 2 * seconds);
  pause_seconds(console, 5);
  EXPECT_EQ(fake.clock, 2 * seconds);
  EXPECT_EQ(poll_key(console).view(), "x");
}

TEST_F(KeyboardTest, KeyTypedBeforeThePauseDoesNotShortenIt) {
  fake.type("y");
  pause_seconds(console, 1);
  EXPECT_EQ(fake.clock, grid_tick(18));
  EXPECT_EQ(poll_key(console).view(), "y");
}

TEST_F(KeyboardTest, PausePressesOnlyEndIt) {
  struct Case {
    std::string press;
    bool ends;
    std::string left_in_buffer;
  } cases[] = {
      {shift_alone, true, ""}, {ctrl_alone, true, ""},     {caps_alone, true, ""},   {ctrl_break, true, ""},
      {"\x03", true, "\x03"},  {shift_release, false, ""}, {ctrl_numlock, true, ""},
  };
  for (const Case& c : cases) {
    restart_console();
    fake.clock = 0;
    fake.type(c.press, 1 * seconds);
    pause_seconds(console, 5);
    EXPECT_EQ(fake.clock, c.ends ? 1 * seconds : grid_tick(91)) << "press " << c.press;
    fake.terminal_in.clear();
    EXPECT_EQ(poll_key(console).view(), c.left_in_buffer) << "press " << c.press;
  }
}

TEST_F(KeyboardTest, EscEndsThePauseWithoutWaitingForItsTimeout) {
  fake.type(fence_answer);
  fake.type("\x1b", 2 * seconds);
  pause_seconds(console, 5);
  EXPECT_EQ(fake.clock, 2 * seconds);
  EXPECT_EQ(poll_until_a_key().view(), "\x1b");
}

TEST_F(KeyboardTest, PauseWithoutTimeLimitEndsOnlyAtAKeyPress) {
  for (int32_t n : {0, -5, 131072}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    fake.type("k", 1000 * seconds);
    Nanos expected = fake.terminal_in.back().at;
    pause_seconds(console, n);
    EXPECT_EQ(fake.clock, expected);
    EXPECT_EQ(poll_key(console).view(), "k");
  }
}

TEST_F(KeyboardTest, CtrlNumLockInAPauseHoldsTheNextWaitKey) {
  fake.type(ctrl_numlock, 1 * seconds);
  pause_seconds(console, 5);
  EXPECT_EQ(fake.clock, 1 * seconds);
  EXPECT_EQ(poll_key(console).view(), "");  // nothing reached the buffer
  // The hold: lock keys, Alt and Ins have no effect, Shift and Ctrl act as
  // usual, and the next other key ends it without reaching the buffer.
  for (const std::string& k : {ins, caps_alone, alt_alone, shift_alone, ctrl_alone, ctrl_numlock, "q"s, "r"s})
    fake.type(k, 100 * ms);
  KeyCode got = wait_key(console, CursorShape::underline);
  EXPECT_EQ(got.ch, 'r');
  EXPECT_EQ(poll_key(console).view(), "");
}

TEST_F(KeyboardTest, HoldEndsOnAnyOtherKey) {
  for (const std::string& ender : {up, ctrl_break, ctrl_prtsc, "\r"s}) {
    SCOPED_TRACE("ended by " + testing::PrintToString(ender));
    fake.type(ctrl_numlock);
    fake.type(ender, 100 * ms);
    fake.type("z", 100 * ms);
    EXPECT_EQ(wait_key(console, CursorShape::underline).ch, 'z');
    EXPECT_FALSE(console.printer_copy);
  }
}

TEST_F(KeyboardTest, HoldRequestWaitsForTheNextWaitKey) {
  fake.type(ctrl_numlock + "a");
  // A key is waiting: it is taken and the request is left for later.
  EXPECT_EQ(wait_key(console, CursorShape::underline).ch, 'a');
  fake.type("b", 100 * ms);  // ends the hold, held back
  fake.type("c", 100 * ms);
  EXPECT_EQ(wait_key(console, CursorShape::underline).ch, 'c');
}

TEST_F(KeyboardTest, CtrlPrtScTogglesThePrinterCopyAtTheNextWait) {
  fake.type(ctrl_prtsc);
  KeyCode got = wait_key(console, CursorShape::underline);
  EXPECT_EQ(got.ext, 114);
  EXPECT_FALSE(console.printer_copy);
  fake.type("a", 100 * ms);
  EXPECT_EQ(wait_key(console, CursorShape::underline).ch, 'a');
  EXPECT_TRUE(console.printer_copy);
}

// A lone Esc read by one poll is the Esc key at the next poll after its
// timeout, with no wait between them.
TEST_F(KeyboardTest, PollKeySettlesALoneEscWithoutAWait) {
  fake.type("\x1b");
  EXPECT_EQ(poll_key(console).view(), "");
  fake.clock += 100 * ms;
  EXPECT_EQ(poll_key(console).view(), "\x1b");
}

// The terminal's input ends (a hang-up) during a timed pause: the pause
// runs out as it would have, and the run goes on.
TEST_F(KeyboardTest, InputEndingDuringATimedPauseLetsItRunOut) {
  fake.terminal_ends = true;
  pause_seconds(console, 5);
  EXPECT_GE(fake.clock, 5 * seconds - 100 * ms);
}

TEST_F(KeyboardTest, PollKeyAndPauseActOnNoRequest) {
  fake.type(ctrl_prtsc);
  EXPECT_EQ(poll_key(console).view(), "\0r"s);
  fake.type(ctrl_prtsc, 1 * seconds);
  pause_seconds(console, 5);
  EXPECT_FALSE(console.printer_copy);
  EXPECT_EQ(poll_key(console).view(), "\0r"s);
}

TEST_F(KeyboardTest, DiscardDropsEverythingTypedAhead) {
  fake.type("abc");
  EXPECT_EQ(poll_key(console).view(), "a");
  fake.type(f1 + "d");
  discard_typed_ahead(console);
  EXPECT_EQ(poll_key(console).view(), "");
}

TEST_F(KeyboardTest, EndingWaitNeedsAKeyWithACharacterCode) {
  for (const std::string& k : {shift_alone, f1, up, ctrl_break, "xy"s}) fake.type(k, 100 * ms);
  wait_any_character_key(console);
  EXPECT_EQ(poll_key(console).view(), "y");
}

class RedirectedStdinTest : public KeyboardTest {
 protected:
  void configure_host() override { fake.stdin_console = false; }
};

TEST_F(RedirectedStdinTest, EachByteIsOneKeyWithoutDecoding) {
  fake.feed_stdin("\x1b[A\0\r"s);
  for (std::string want : {"\x1b"s, "["s, "A"s, "\0"s, "\r"s}) EXPECT_EQ(poll_key(console).view(), want);
  fake.feed_stdin("\x1bOP");
  EXPECT_EQ(wait_key(console, CursorShape::underline), key(27));
  EXPECT_EQ(wait_key(console, CursorShape::underline), key('O'));
  EXPECT_EQ(wait_key(console, CursorShape::underline), key('P'));
}

// Either read of standard input that has ended ends the run (the frame's
// report of it is checked with the frame).
TEST_F(RedirectedStdinTest, ReadAtTheEndIsInputPastEndOfFile) {
  struct Case {
    const char* name;
    void (*read)(Console&);
  } cases[] = {
      {"poll_key", [](Console& console) { poll_key(console); }},
      {"wait_key", [](Console& console) { wait_key(console, CursorShape::underline); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { c.read(console); }), ErrorKind::input_past_end) << c.name;
  }
}

// The terminal's keys belong to the program that feeds standard input (cat |
// dialfrag -d): no wait reads them, so the pause runs its time and the key
// stays for that program.
TEST_F(RedirectedStdinTest, PauseLeavesTheTerminalToItsReader) {
  fake.feed_stdin("s");
  fake.type("k", 1 * seconds);
  pause_seconds(console, 5);
  EXPECT_EQ(fake.clock, tick_deadline(0, 91));
  wait_until(console, fake.clock + 1 * seconds);
  ASSERT_EQ(fake.terminal_in.size(), 1u) << "the terminal was read";
  EXPECT_EQ(fake.terminal_in.front().bytes, "k");
  EXPECT_EQ(poll_key(console).view(), "s");
}

TEST_F(RedirectedStdinTest, BigInputIsReadInBlocksAndTakenInOrder) {
  std::string input;
  for (int i = 0; i < 300'000; ++i) input.push_back(static_cast<char>('0' + i % 7));
  fake.feed_stdin(input);
  fake.feed_stdin("\r");  // a second arrival, as from a pipe
  for (std::size_t i = 0; i < input.size(); ++i) {
    char got = i % 2 ? static_cast<char>(wait_key(console, CursorShape::underline).ch) : poll_key(console).view()[0];
    ASSERT_EQ(got, input[i]) << "key " << i;
  }
  EXPECT_EQ(wait_key(console, CursorShape::underline), key(13));
  EXPECT_LE(fake.stdin_reads, 300'000 / 4096 + 2) << "a read per block of 4 KB at most";
  EXPECT_EQ(error_of([&] { poll_key(console); }), ErrorKind::input_past_end) << "then the end of the input";
}

// Each test starts and ends the console itself: that is what is checked.
class TerminalModeTest : public test::FakeHostTest {
 protected:
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(TerminalModeTest, RawModeForTheRunAndTheProtocolAskedBehindAFence) {
  start_console(console);
  EXPECT_TRUE(fake.raw);
  present_screen(console);
  EXPECT_NE(fake.terminal_out.find("\x1b[?u\x1b[c"), std::string::npos);
  finish_console(console);
  EXPECT_FALSE(fake.raw);
}

// A terminal that cannot move its cursor (TERM=dumb) gets the output a file
// would, and nothing else: no query, so no wait at the ending for answers
// and no cursor report. Its keys are read in raw mode as on any terminal.
TEST_F(TerminalModeTest, DumbTerminalIsAskedNothingAndItsKeysAreRead) {
  fake.moves_cursor = false;
  start_console(console);
  EXPECT_TRUE(fake.raw);
  EXPECT_FALSE(console.stdout_console);
  print_text(console, "ATDT");
  fake.type("5");
  EXPECT_EQ(wait_key(console, CursorShape::underline), (KeyCode{'5', 0}));
  bell(console);
  int row = 0, col = 0;
  EXPECT_FALSE(link_cursor_position(console.link, console.screen, row, col));
  Nanos before_end = fake.clock;
  finish_console(console);
  EXPECT_FALSE(fake.raw);
  EXPECT_EQ(fake.clock, before_end) << "the ending waited for answers";
  EXPECT_EQ(fake.terminal_out, "");
  EXPECT_EQ(fake.restore_sequence, "");
  EXPECT_EQ(fake.stdout_out, "ATDT");
}

TEST_F(TerminalModeTest, KittyPushedWhenTheAnswerComesAndPoppedAtTheEnd) {
  start_console(console);
  present_screen(console);
  fake.type(kitty_answer + fence_answer + "a");
  EXPECT_EQ(poll_key(console).view(), "a");  // a key typed with the answers is kept
  EXPECT_TRUE(console.link.protocol.pushed);
  present_screen(console);
  EXPECT_NE(fake.terminal_out.find("\x1b[>31u"), std::string::npos);
  fake.terminal_out.clear();
  finish_console(console);
  EXPECT_FALSE(fake.raw);
  EXPECT_EQ(fake.terminal_out.substr(fake.terminal_out.size() - 4), "\x1b[<u");
}

TEST_F(TerminalModeTest, NoPushWithoutTheProtocolAnswer) {
  start_console(console);
  present_screen(console);
  fake.type(fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  EXPECT_FALSE(console.link.protocol.pushed);
  finish_console(console);
  EXPECT_EQ(fake.terminal_out.find("\x1b[>"), std::string::npos);
  EXPECT_EQ(fake.terminal_out.find("\x1b[<u"), std::string::npos);
}

TEST_F(TerminalModeTest, SuspendAndResumeKeepKeysTypedAhead) {
  start_console(console);
  present_screen(console);
  fake.type(kitty_answer + fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  fake.type("ab");
  link_lend(console.link, console.screen);
  EXPECT_FALSE(fake.raw);
  EXPECT_NE(fake.terminal_out.rfind("\x1b[<u"), std::string::npos);
  fake.terminal_out.clear();
  link_take_back(console.link, console.screen);
  EXPECT_TRUE(fake.raw);
  present_screen(console);
  EXPECT_NE(fake.terminal_out.find("\x1b[>31u"), std::string::npos);
  EXPECT_EQ(poll_key(console).view(), "a");
  EXPECT_EQ(poll_key(console).view(), "b");
  finish_console(console);
}

TEST_F(TerminalModeTest, ASilentTerminalCostsOneShortWaitAtMost) {
  start_console(console);
  present_screen(console);
  Nanos before = fake.clock;
  link_lend(console.link, console.screen);
  link_take_back(console.link, console.screen);
  EXPECT_LE(fake.clock - before, 100 * ms);
  before = fake.clock;
  link_lend(console.link, console.screen);
  link_take_back(console.link, console.screen);
  EXPECT_EQ(fake.clock, before);  // not waited for again before another program
  // The ending waits for the answer still owed until a second after the question.
  finish_console(console);
  EXPECT_EQ(fake.clock, 1 * seconds);
}

// Answers to the start's question (or to a cursor query) still on their way
// when the program ends are waited for, up to a second after the question,
// and dropped with the keys typed ahead; a later answer is not waited for.
TEST_F(TerminalModeTest, AnEndingWaitsForTheAnswersOwedAndDropsThem) {
  struct Case {
    const char* name;
    Nanos answer_at;
    bool cursor_query;
    Nanos ends_at;
    bool input_left;
  } cases[] = {
      {"soon", 5 * ms, false, 5 * ms, false},
      {"late", 300 * ms, false, 300 * ms, false},
      {"after the bound", 1200 * ms, false, 1 * seconds, true},
      {"cursor report owed", 400 * ms, true, 700 * ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeHost{};
    restart_console();
    present_screen(console);
    fake.type("12");  // typed ahead: dropped too
    if (c.cursor_query) {
      // Answered before the fence, the report 700 ms after the question.
      fake.type(kitty_answer + fence_answer, c.answer_at);
      fake.type("\x1b[3;4R", 700 * ms - c.answer_at);
      fake.clock = c.answer_at;
      int row = 0, col = 0;
      ASSERT_FALSE(link_cursor_position(console.link, console.screen, row, col)) << c.name;  // 250 ms were not enough
      EXPECT_EQ(fake.clock, c.answer_at + 250 * ms);
    } else {
      fake.type(kitty_answer + fence_answer, c.answer_at);
    }
    finish_console(console);
    EXPECT_EQ(fake.clock, c.ends_at) << c.name;
    EXPECT_EQ(!fake.terminal_in.empty(), c.input_left) << c.name;
    if (!c.cursor_query) {
      EXPECT_EQ(fake.terminal_out.find("\x1b[>"), std::string::npos) << c.name << ": no push while ending";
    }
  }
}

TEST_F(TerminalModeTest, EnterTypedBeforeRawModeIsStillEnter) {
  // The terminal's own mode turned Enter into a line feed.
  fake.type("12\n");
  start_console(console);
  fake.type(fence_answer + "\n3");  // typed afterwards: Ctrl-J
  for (std::string want : {"1", "2", "\r", "\n", "3"}) EXPECT_EQ(poll_key(console).view(), want);
  fake.type("4\n", 1 * ms);  // typed while another program runs
  link_lend(console.link, console.screen);
  fake.clock += 2 * ms;
  link_take_back(console.link, console.screen);
  EXPECT_EQ(poll_key(console).view(), "4");
  EXPECT_EQ(poll_key(console).view(), "\r");
  finish_console(console);
}

TEST_F(TerminalModeTest, CursorPositionAskedWithoutDrawingAndKeysKept) {
  start_console(console);
  present_screen(console);
  fake.type(fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  print_text(console, "hi");
  fake.terminal_out.clear();
  fake.type("a\x1b[1;2R", 1 * ms);  // Shift-F3's sequence, taken as the report it answers
  int row = 0, col = 0;
  EXPECT_TRUE(link_cursor_position(console.link, console.screen, row, col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(fake.terminal_out, "\x1b[6n");
  EXPECT_EQ(poll_key(console).view(), "a");
  // Without an outstanding question the same bytes are Shift-F3.
  fake.type("\x1b[1;2R");
  EXPECT_EQ(poll_key(console).view(), "\0V"s);
  // No answer: false after a short wait, keys typed meanwhile kept.
  fake.type("b", 1 * ms);
  Nanos before = fake.clock;
  EXPECT_FALSE(link_cursor_position(console.link, console.screen, row, col));
  EXPECT_LE(fake.clock - before, 250 * ms);
  EXPECT_EQ(poll_key(console).view(), "b");
  finish_console(console);
}

TEST_F(TerminalModeTest, CursorPositionNotAskedOfASilentTerminal) {
  start_console(console);
  present_screen(console);
  fake.terminal_out.clear();
  int row = 0, col = 0;
  EXPECT_FALSE(link_cursor_position(console.link, console.screen, row, col));
  EXPECT_FALSE(link_cursor_position(console.link, console.screen, row, col));
  EXPECT_LE(fake.clock, 100 * ms);
  EXPECT_EQ(fake.terminal_out.find("\x1b[6n"), std::string::npos);
  finish_console(console);
}

// What the host writes if a signal ends the program: the protocol's pop
// exactly while the program has the protocol pushed.
using RestoreSequence = TerminalModeTest;

TEST_F(RestoreSequence, PopsTheProtocolOnlyWhileItIsPushed) {
  start_console(console);
  present_screen(console);
  EXPECT_NE(fake.restore_sequence, "\x1b[<u");
  fake.type(kitty_answer + fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  ASSERT_TRUE(console.link.protocol.pushed);
  EXPECT_EQ(fake.restore_sequence, "\x1b[<u");
  link_lend(console.link, console.screen);  // another program has the terminal, without the protocol
  EXPECT_EQ(fake.restore_sequence, "");
  link_take_back(console.link, console.screen);
  EXPECT_EQ(fake.restore_sequence, "\x1b[<u");
  finish_console(console);
  EXPECT_EQ(fake.restore_sequence, "");
}

TEST_F(RestoreSequence, NothingToPopWithoutTheProtocol) {
  start_console(console);
  present_screen(console);
  fake.type(fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  link_lend(console.link, console.screen);
  link_take_back(console.link, console.screen);
  EXPECT_NE(fake.restore_sequence, "\x1b[<u");
  finish_console(console);
  EXPECT_EQ(fake.restore_sequence, "");
}

// Job control: a stop puts the terminal back (the host writes the restore
// sequence and the mode found at start); after the continue the wait in
// progress takes the terminal back: raw mode, the protocol, the whole screen.
TEST_F(TerminalModeTest, AfterAStopTheKeyWaitTakesTheTerminalBackAndGoesOn) {
  start_console(console);
  present_screen(console);
  fake.type(kitty_answer + fence_answer);
  EXPECT_EQ(poll_key(console).view(), "");
  clear_screen(console);
  print_text(console, "ATDT");
  present_screen(console);
  fake.terminal_out.clear();
  int entries = fake.raw_entries;
  fake.stop(10 * ms, 3 * seconds);
  fake.type("7", 1 * ms);
  EXPECT_EQ(wait_key(console, CursorShape::underline), (KeyCode{'7', 0}));
  EXPECT_TRUE(fake.raw);
  EXPECT_EQ(fake.raw_entries, entries + 1);
  const std::string& out = fake.terminal_out;
  std::size_t pop = out.find("\x1b[<u");
  ASSERT_NE(pop, std::string::npos) << "popped at the stop: " << out;
  std::size_t push = out.find("\x1b[>31u", pop);
  std::size_t clear = out.find("\x1b[2J", pop);
  ASSERT_NE(push, std::string::npos) << "pushed again";
  ASSERT_NE(clear, std::string::npos) << "drawn again";
  EXPECT_NE(out.find("ATDT", clear), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", clear), std::string::npos) << "the cursor of the key wait";
  EXPECT_EQ(fake.restore_sequence, "\x1b[<u");
  finish_console(console);
}

// A second stop that comes while the first waits for the answer still owed
// is the same stop: the program stops once, and once continued it takes its
// key, not stopping again.
TEST_F(TerminalModeTest, AStopAskedAgainWhileStoppingStopsOnce) {
  start_console(console);
  clear_screen(console);
  print_text(console, "ATDT");
  present_screen(console);  // the fence's answer never comes
  fake.stop(100 * ms, 3 * seconds);
  fake.terminal_in.push_back({"", 200 * ms, 3 * seconds});  // the second, before the first is carried out
  fake.type("7", 1 * ms);
  EXPECT_EQ(wait_key(console, CursorShape::underline), (KeyCode{'7', 0}));
  EXPECT_EQ(fake.stops, 1);
  EXPECT_TRUE(fake.raw);
  EXPECT_EQ(fake.terminal_out.find("\x1b[<u"), std::string::npos) << "nothing was pushed to pop";
  finish_console(console);
}

TEST_F(TerminalModeTest, APauseGoesOnForWhatWasLeftOfItAfterAStop) {
  for (Nanos stopped_for : {10 * seconds, 1 * seconds + 7 * ms}) {
    SCOPED_TRACE("stopped for " + std::to_string(stopped_for));
    fake = FakeHost{};
    restart_console();
    present_screen(console);
    fake.type(fence_answer);
    EXPECT_EQ(poll_key(console).view(), "");
    fake.stop(1 * seconds, stopped_for);
    pause_seconds(console, 5);
    // The rest of the 91 ticks after the continue, ended on a tick of the clock.
    Nanos end = grid_tick(91) + stopped_for;
    EXPECT_EQ(fake.clock, grid_tick(grid_index(end - 1) + 1)) << "stopped for " << stopped_for;
    EXPECT_TRUE(fake.raw);
    finish_console(console);
  }
}

TEST_F(TerminalModeTest, AStopWhileEndingDrawsTheEndingAgain) {
  start_console(console);
  clear_screen(console);
  print_text(console, "bye");
  fake.stop(100 * ms, 2 * seconds);  // during the wait for the answer still owed
  finish_console(console);
  EXPECT_FALSE(fake.raw);
  EXPECT_TRUE(fake.terminal_in.empty());
  std::size_t clear = fake.terminal_out.rfind("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_NE(fake.terminal_out.find("bye", clear), std::string::npos);
  // The ending's colours and cursor shape come last, the cursor shown after the redraw.
  const std::string tail = std::string(sequence::default_colours) + std::string(sequence::terminal_cursor_shape);
  EXPECT_EQ(fake.terminal_out.substr(fake.terminal_out.size() - tail.size()), tail);
  EXPECT_NE(fake.terminal_out.find(sequence::show_cursor, clear), std::string::npos);
}

TEST_F(TerminalModeTest, NoTerminalNoRawModeAndNoQuery) {
  fake.terminal = false;
  start_console(console);
  EXPECT_FALSE(fake.raw);
  present_screen(console);
  finish_console(console);
  EXPECT_EQ(fake.terminal_out, "");
}

}  // namespace
}  // namespace dialfrag
