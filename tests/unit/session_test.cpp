// The dial and answer sessions, run in-process from the command line on: the
// rows they print, the commands they hand over and how they end.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "support/fake_host.h"
#include "support/program_frame.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"
#include "terminal/terminal_link.h"

namespace dialfrag {
namespace {

using test::answer_prompt;
using test::chat_notice;
using test::connection_row;
using test::FakeHost;
using test::screen_text;
using test::status_bar;
using test::title_row;
using test::WorkingDir;

using Lines = std::vector<std::string>;

// A fake host that notes the screen whenever the program waits for input, so
// that rows cleared at the end of a session can still be looked at.
class WatchedHost : public FakeHost {
 public:
  std::vector<Lines> screens;
  Lines statuses;                    // what the terminal shows on row 25 in place of the model's, at each wait
  const Console* watched = nullptr;  // the console of the run in progress
  bool noting = true;                // off: the screens are not noted (a wait per few bytes of a flood)
  // What went to the serial devices, and when.
  std::vector<std::pair<Nanos, std::string>> writes;

  DeviceWrite write_serial_device(const DeviceRequest& request, std::string_view bytes) override {
    writes.emplace_back(clock, std::string(bytes));
    return FakeHost::write_serial_device(request, bytes);
  }

  // The most the modem line's bytes waiting for the console ever held at a wait.
  std::size_t most_line_bytes = 0;

  Wake wait_input(const Watch& watch, Nanos deadline) override {
    most_line_bytes = std::max(most_line_bytes, watched->link.line_bytes.size());
    if (!noting) return FakeHost::wait_input(watch, deadline);
    Lines rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(screen_text(*watched, row));
    screens.push_back(std::move(rows));
    statuses.push_back(test::status_text(*watched));
    return FakeHost::wait_input(watch, deadline);
  }
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    fake.use_real_directory();
    dir.write("MODEM.INI", test::example_settings);
    fake.watched = &console;
  }

  int run(const std::string& option) { return test::run_in_process(fake, last, {option}); }

  // What reached COM1 through the built-in interpreter.
  std::string transcript() const { return dir.read("com1"); }

  // The screen at the program's last wait for input that had something on
  // it (the session clears the screen before it ends).
  const Lines& last_wait() const {
    static const Lines none(25);
    for (auto screen = fake.screens.rbegin(); screen != fake.screens.rend(); ++screen)
      for (const std::string& row : *screen)
        if (!row.empty()) return *screen;
    return none;
  }
  // The row as it was at that wait (rows from 1).
  const std::string& row_at_last_wait(int row) const { return last_wait()[static_cast<std::size_t>(row - 1)]; }

  // Rows 7 to 22 during the pause of a dial session that dialled the number.
  void expect_dial_rows_at_last_wait(const std::string& number) const {
    EXPECT_EQ(row_at_last_wait(7), "ATZ");
    EXPECT_EQ(row_at_last_wait(8), "OK");
    EXPECT_EQ(row_at_last_wait(9), "");
    EXPECT_EQ(row_at_last_wait(10), "ATDT" + number);
    EXPECT_EQ(row_at_last_wait(11), "DIALING " + number + "..");
    EXPECT_EQ(row_at_last_wait(12), connection_row);
    for (int row = 13; row <= 22; ++row) EXPECT_EQ(row_at_last_wait(row), "") << "row " << row;
  }

  bool screen_is_empty() const {
    for (int row = 1; row <= 25; ++row)
      if (!screen_text(console, row).empty()) return false;
    return true;
  }

  WorkingDir dir;
  WatchedHost fake;
  Program last;
  const Console& console = last.console;
};

// --- Dial ------------------------------------------------------------------

TEST_F(SessionTest, DialSessionRowsAndTranscript) {
  fake.use_builtin(dir.path());
  fake.type("5551234\r");
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(row_at_last_wait(1), title_row);
  EXPECT_EQ(row_at_last_wait(6), "");
  expect_dial_rows_at_last_wait("5551234");
  EXPECT_EQ(row_at_last_wait(23), status_bar);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
  EXPECT_TRUE(screen_is_empty()) << "cleared after the pause";
  EXPECT_GE(fake.clock, 5'000'000'000 - 100'000'000) << "the five-second pause ran";
}

TEST_F(SessionTest, NumberGoesIntoTheLineAsTyped) {
  struct Case {
    std::string typed, value;
  } cases[] = {
      {"\r", ""},
      {"555 1234\r", "555 1234"},
      {"  555-1234  \r", "555-1234"},
      {"\"9,5551234\"\r", "9,5551234"},
      {"5;rm x|y>z<w&`id`$(id)%P%\r", "5;rm x|y>z<w&`id`$(id)%P%"},
      {std::string(110, '7') + "\r", std::string(110, '7')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    fake.children.clear();
    fake.screens.clear();
    fake.use_recorder();
    fake.type(c.typed);
    EXPECT_EQ(run("-d"), 0);
    ASSERT_EQ(fake.children.size(), 3u);
    EXPECT_EQ(fake.children[2], (std::vector<std::string>{"/bin/rec", "/C", "ECHO ATDT" + c.value + ">COM1"}));
    if (c.value.size() < 70) {
      EXPECT_EQ(row_at_last_wait(11), "DIALING " + c.value + "..");
    }
  }
}

TEST_F(SessionTest, ShellCharactersReachOnlyTheNamedPort) {
  fake.use_builtin(dir.path());
  fake.type("5;touch x|tee y>COM2>z<w&`touch v`$(touch u)\r");
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5;touch x|tee y>COM2>z<w&`touch v`$(touch u)\r\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"MODEM.INI", "com1"}));
}

TEST_F(SessionTest, RedoFromStartInsideTheSession) {
  fake.use_recorder();
  fake.type("9,5551234\r");
  fake.type("5551234\r");
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(row_at_last_wait(10), "ATDT9,5551234");
  EXPECT_EQ(row_at_last_wait(11), "");
  EXPECT_EQ(row_at_last_wait(12), "Redo from start");
  EXPECT_EQ(row_at_last_wait(13), "5551234");
  EXPECT_EQ(row_at_last_wait(14), "DIALING 5551234..");
  EXPECT_EQ(row_at_last_wait(15), connection_row);
  EXPECT_EQ(fake.recorded_lines().back(), "ECHO ATDT5551234>COM1");
}

TEST_F(SessionTest, OverlongNumberFailsAfterTheDialingLine) {
  fake.use_recorder();
  fake.type(std::string(111, '7'));
  fake.type("\r", 1'000'000'000);  // Enter waited for, with the cursor behind the number
  fake.type("x", 1'000'000'000);   // the key after "Hit any key to return to system"
  EXPECT_EQ(run("-d"), 5);
  EXPECT_EQ(fake.recorded_lines(), (Lines{"ECHO ATZ>COM1", "ECHO 57600>COM1"}));
  // "ATDT" and the number take rows 10 and 11, "DIALING " + number + ".."
  // rows 12 and 13; the report starts below the typed text, over row 12.
  EXPECT_EQ(screen_text(console, 11), std::string(35, '7'));
  EXPECT_EQ(screen_text(console, 12).substr(0, 21), "Illegal function call");
  EXPECT_EQ(screen_text(console, 13), std::string(39, '7') + "..");
  EXPECT_EQ(screen_text(console, 14), "Hit any key to return to system");
}

TEST_F(SessionTest, ShortSettingsFileEndsTheSessionBeforeAnythingIsSent) {
  fake.use_recorder();
  dir.write("MODEM.INI", "1\r\nNO\r\nATZ\r\n");
  fake.type("x", 1'000'000'000);
  EXPECT_EQ(run("-d"), 62);
  EXPECT_TRUE(fake.children.empty());
}

// --- Answer ----------------------------------------------------------------

TEST_F(SessionTest, EscAbortsTheAnswerSession) {
  fake.use_builtin(dir.path());
  fake.type("\x1b");
  EXPECT_EQ(run("-a"), 0);
  EXPECT_EQ(row_at_last_wait(10), answer_prompt);
  EXPECT_EQ(row_at_last_wait(11), "ABORTED BY USER.");
  EXPECT_EQ(row_at_last_wait(23), status_bar);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n") << "nothing sent after the preparation";
  EXPECT_TRUE(screen_is_empty());
}

TEST_F(SessionTest, AnyOtherKeyAnswersTheCall) {
  struct Case {
    std::string keys;
    const char* name;
  } cases[] = {
      {"\r", "Enter"}, {"a", "a letter"}, {"7", "a digit"}, {"\x03", "Ctrl-C"}, {"\x1bOP", "F1"}, {"\x1b[A", "Up"},
  };
  for (const Case& c : cases) {
    fake.screens.clear();
    std::filesystem::remove(dir.path() + "/com1");
    fake.use_builtin(dir.path());
    fake.type(c.keys);
    EXPECT_EQ(run("-a"), 0) << c.name;
    EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATA\r\n") << c.name;
    EXPECT_TRUE(screen_is_empty()) << c.name;
  }
}

TEST_F(SessionTest, AnswerPrintsAtaBeforeTheCommand) {
  fake.use_recorder();
  fake.type("\r");
  Lines rows_at_answer;
  fake.on_child = [&](const std::vector<std::string>& argv) {
    if (argv.size() == 3 && argv[2] == "ECHO ATA>COM1")
      for (int row = 10; row <= 12; ++row) rows_at_answer.push_back(screen_text(console, row));
  };
  EXPECT_EQ(run("-a"), 0);
  EXPECT_EQ(rows_at_answer, (Lines{answer_prompt, "ATA", ""}));
}

TEST_F(SessionTest, KeyTypedWhileThePreparationRanAnswersAtOnce) {
  fake.use_recorder();
  fake.on_child = [&](const std::vector<std::string>& argv) {
    if (argv.size() == 3 && argv[2] == "ECHO ATZ>COM1") fake.type("k");
  };
  EXPECT_EQ(run("-a"), 0);
  EXPECT_EQ(fake.recorded_lines().back(), "ECHO ATA>COM1");
}

// --- Then the chat -----------------------------------------------------------

TEST_F(SessionTest, EitherSessionThenChatShowsTheChatNotice) {
  struct Case {
    const char* option;
    std::string typed;
    Lines commands;
  } cases[] = {
      {"-dq", "5551234\r", {"ECHO ATZ>COM1", "ECHO 57600>COM1", "ECHO ATDT5551234>COM1"}},
      {"-aq", "\r", {"ECHO ATZ>COM1", "ECHO 57600>COM1", "ECHO ATA>COM1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fake.children.clear();
    fake.use_recorder();
    fake.type(c.typed);
    EXPECT_EQ(run(c.option), 0);
    EXPECT_EQ(fake.recorded_lines(), c.commands);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(screen_text(console, 1 + i), chat_notice[static_cast<std::size_t>(i)]) << "row " << 1 + i;
    EXPECT_EQ(screen_text(console, 4), "");
  }
}

// Input that ends at either prompt (a terminal that hangs up, standard input
// that runs out) is a failure: nothing more is sent, and the exit code says so.
TEST_F(SessionTest, InputEndingAtAPromptIsInputPastEndOfFile) {
  struct Case {
    std::string option;
    bool redirected;
  } cases[] = {{"-a", false}, {"-a", true}, {"-d", false}, {"-d", true}};
  for (const Case& c : cases) {
    std::string name = c.option + (c.redirected ? ", standard input" : ", terminal");
    std::filesystem::remove(dir.path() + "/com1");
    fake.use_builtin(dir.path());
    fake.stdin_console = !c.redirected;
    fake.terminal_ends = true;
    EXPECT_EQ(run(c.option), 62) << name;
    EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n") << name;
    bool reported = false;
    for (int row = 1; row <= 25; ++row)
      reported |= screen_text(console, row).starts_with("Input past end of file in module");
    EXPECT_TRUE(reported) << name;
  }
}

TEST_F(SessionTest, AnswerWaitSleepsInsteadOfPolling) {
  // With nothing typed, the wait must end up blocking on input (which the
  // fake refuses) instead of polling for ever.
  fake.use_recorder();
  EXPECT_THROW(run("-a"), test::InputExhausted);
  EXPECT_EQ(fake.recorded_lines(), (Lines{"ECHO ATZ>COM1", "ECHO 57600>COM1"}));
}

// --- The modem's words and an honest ending --------------------------------

// The modem line: an in-memory device that is a terminal, read by the
// program from its first command on.
void use_modem_line(FakeHost& fake) {
  fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
  fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
}

// What row 25 showed at the program's waits, in order, without repeats.
Lines distinct(const Lines& statuses) {
  Lines once;
  for (const std::string& status : statuses)
    if (once.empty() || once.back() != status) once.push_back(status);
  return once;
}

class ModemWordsTest : public SessionTest {
 protected:
  ModemWordsTest() { use_modem_line(fake); }
};

TEST_F(ModemWordsTest, WhatTheModemSaysIsRow25AtEachWait) {
  // The echo of each command, its answer, and what the dial command brings.
  fake.modem_says("ATZ\r\n", 10'000'000);
  fake.modem_says("\r\nOK\r\n", 300'000'000);
  fake.modem_says("57600\r\n", 700'000'000);
  fake.modem_says("\r\nERROR\r\n", 300'000'000);
  // Typed at 1.5 s; the dial command goes a second after the last one, at 2 s.
  fake.type("555\r", 1'500'000'000);
  fake.modem_says("ATDT555\r\n", 800'000'000);
  fake.modem_says("\r\nNO CARRIER\r\n", 2'000'000'000);
  EXPECT_EQ(run("-d"), 1) << "the call was not made";
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK", "COM1: ERROR", "COM1: NO CARRIER"}));
  EXPECT_EQ(screen_text(console, 1), "COM1: NO CARRIER: the call was not made");
  EXPECT_FALSE(console.screen.status_shown) << "the words stay behind at the shell";
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n57600\r\nATDT555\r\n");
  // The session's own rows at the pause, whatever the modem said.
  EXPECT_EQ(row_at_last_wait(10), "ATDT555");
  EXPECT_EQ(row_at_last_wait(12), connection_row);
  EXPECT_EQ(row_at_last_wait(25), "");
  EXPECT_TRUE(fake.modem_line_open.empty()) << "the line is let go at the ending";
}

// The echo of a command longer than the row is the echo still.
TEST_F(ModemWordsTest, TheEchoOfALongNumberIsNotShown) {
  const std::string number(110, '7');
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  fake.type(number + "\r", 1'500'000'000);
  fake.modem_says("ATDT" + number + "\r\n", 2'100'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK"}));
}

TEST_F(ModemWordsTest, RingsAreCountedWhileTheAnswerSessionWaits) {
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  for (int ring = 0; ring < 3; ++ring) fake.modem_says("\r\nRING\r\n", 3'000'000'000);
  fake.type("\r", 12'000'000'000);
  EXPECT_EQ(run("-a"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK", "COM1: RING", "COM1: RING (2)", "COM1: RING (3)"}));
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n57600\r\nATA\r\n");
}

TEST_F(ModemWordsTest, ReadingStopsAtTheEndOfTheConnectLine) {
  fake.type("555\r", 2'100'000'000);
  fake.modem_says("\r\nCONNECT 14400/ARQ\r\ngame\r\nRING\r\n", 2'200'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(fake.statuses.back(), "COM1: CONNECT 14400/ARQ");
  ASSERT_EQ(fake.line_in.size(), 1u);
  // The line ends at its CR: the LF behind it cannot be looked at without
  // taking it, so it stays with the game's bytes.
  EXPECT_EQ(fake.line_in.front().bytes, "\ngame\r\nRING\r\n") << "the game's bytes were read";
}

// Reads take no more than can be the modem's own: a connect code of one
// digit right behind another line, all in one burst, still leaves every byte
// behind its CR to the game.
TEST_F(ModemWordsTest, AShortCodeBehindAnotherLineLeavesTheGame) {
  for (const char* burst : {"\r\nRING\r\n1\rgame", "\r\n1\rgame", "\r\nCONNECT\rgame"}) {
    SCOPED_TRACE(burst);
    fake.line_in.clear();
    fake.clock = 0;
    use_modem_line(fake);
    fake.type("555\r", 2'100'000'000);
    fake.modem_says(burst, 2'200'000'000);
    EXPECT_EQ(run("-d"), 0);
    ASSERT_EQ(fake.line_in.size(), 1u);
    EXPECT_EQ(fake.line_in.front().bytes, "game") << "the game's bytes were read";
  }
}

// A modem line that never stops sending delays neither a key nor a
// deadline: the spacing between two commands, the dial command after Enter
// and the pause after it end on time, while the line is read in blocks.
TEST_F(ModemWordsTest, AFloodDelaysNoKeyAndNoDeadline) {
  constexpr Nanos ms = 1'000'000;
  fake.noting = false;
  fake.line_read_cost = 50'000;  // a system call
  fake.modem_floods("RING\r\n", 0, 9'000 * ms);
  const Nanos enter_at = 2'500 * ms;
  fake.type("555\r", enter_at);
  EXPECT_EQ(run("-d"), 0);
  const Nanos ended = fake.clock;
  ASSERT_EQ(fake.writes.size(), 3u);
  EXPECT_EQ(fake.writes[2].second, "ATDT555\r\n");
  EXPECT_LE(fake.writes[1].first - fake.writes[0].first, 1'000 * ms + 50 * ms) << "the spacing";
  EXPECT_LE(fake.writes[2].first - enter_at, 100 * ms) << "the dial command after Enter";
  Nanos pause_end = tick_deadline(fake.writes[2].first, 91);
  EXPECT_LE(ended - pause_end, 50 * ms) << "the pause";
  EXPECT_GE(ended, pause_end) << "the pause";
  EXPECT_LE(std::max(fake.most_line_reads_after_a_wait, fake.line_reads_after_a_wait), 1)
      << "more than one read of the line per wake-up";
  // A read never reaches past a line that may end the reading ("1" CR at
  // the least), but it is no read of a byte each.
  EXPECT_GE(fake.line_bytes_read, 2u * static_cast<std::size_t>(fake.line_reads)) << "reads of a byte or so";
}

// Memory stays flat under a flood, even in a wait that shows nothing (the
// ending's wait for the terminal's answer, after a signal).
TEST_F(ModemWordsTest, AFloodIsNotHoarded) {
  fake.noting = false;
  fake.line_read_cost = 50'000;
  fake.modem_floods("RING\r\n", 0, 5'000'000'000);
  fake.signal(300'000'000, SIGTERM);
  EXPECT_EQ(run("-d"), 128 + SIGTERM);
  EXPECT_GE(fake.clock, 1'000'000'000) << "the ending did not wait for the answer";
  EXPECT_LE(fake.most_line_bytes, line_bytes_limit + line_block_size);
}

TEST_F(ModemWordsTest, SilenceIsANoticeAndNoError) {
  fake.type("\x1b", 3'000'000'000);
  EXPECT_EQ(run("-a"), 0);
  EXPECT_EQ(fake.statuses.back(), "COM1: no reply from /dev/ttyUSB0 (is the modem on, and on this port?)");
}

// Ctrl-T's labels win over the words, and give row 25 back to them.
TEST_F(ModemWordsTest, KeyLabelsWinOverTheWords) {
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  fake.type("\x14", 3'000'000'000);
  fake.type("\x14", 1'000'000'000);
  fake.type("\r", 1'000'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK", "", "COM1: OK"}));
}

// Nothing is read or shown headless, nor for a plain file or an interpreter
// of COMSPEC's.
TEST_F(ModemWordsTest, OnlyAModemLineOnTheTerminalIsRead) {
  struct Case {
    const char* name;
    bool headless;
    bool modem_line;
    bool comspec;
  } cases[] = {{"headless", true, true, false}, {"plain file", false, false, false}, {"COMSPEC", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.statuses.clear();
    fake.line_in.clear();
    fake.modem_line_opens = 0;
    fake.stdout_console = !c.headless;
    use_modem_line(fake);
    fake.devices["/dev/ttyUSB0"].modem_line = c.modem_line;
    if (c.comspec) fake.use_recorder();
    fake.modem_says("\r\nOK\r\n");
    fake.type("555\r", 2'000'000'000);
    EXPECT_EQ(run("-d"), 0);
    EXPECT_EQ(fake.modem_line_opens, 0);
    EXPECT_EQ(fake.line_in.size(), 1u);
    for (const std::string& status : fake.statuses) EXPECT_EQ(status, "");
  }
}

// --- The call's result -------------------------------------------------------

// The dial command goes out at 2 s (a second after 57600, which went a second
// after ATZ); the pause ends 91 ticks later. The modem's OK to ATZ comes at
// 10 ms, and its later words are scripted from there.
constexpr Nanos dial_at = 2'000'000'000;
const Nanos pause_end = tick_deadline(dial_at, 91);
constexpr Nanos ok_at = 10'000'000;

// What the modem answers the dial command with, half a second after it: row
// 25 at the pause, the exit code, the ending's last line, and what stays
// unread on the line.
TEST_F(ModemWordsTest, TheCallsResultInWordsAndNumbers) {
  struct Case {
    std::string reply, row_25;
    int code;
    std::string last_line, left;
  } cases[] = {
      {"\r\nNO CARRIER\r\n\r\nOK\r\n", "COM1: NO CARRIER", 1, "COM1: NO CARRIER: the call was not made",
       "\n\r\nOK\r\n"},
      {"\r\nBUSY\r\n", "COM1: BUSY", 1, "COM1: BUSY: the call was not made", "\n"},
      {"\r\nNO DIALTONE\r\n", "COM1: NO DIALTONE", 1, "COM1: NO DIALTONE: the call was not made", "\n"},
      {"\r\nNO ANSWER\r\n", "COM1: NO ANSWER", 1, "COM1: NO ANSWER: the call was not made", "\n"},
      {"\r\nERROR\r\n", "COM1: ERROR", 1, "COM1: ERROR: the call was not made", "\n"},
      {"\r\nOK\r\n\r\nRING\r\n\r\nBUSY\r\n", "COM1: BUSY", 1, "COM1: BUSY: the call was not made", "\n"},
      {"3\r0\r", "COM1: 3 (NO CARRIER)", 1, "COM1: 3 (NO CARRIER): the call was not made", "0\r"},
      {"4\r", "COM1: 4 (ERROR)", 1, "COM1: 4 (ERROR): the call was not made", ""},
      {"6\r", "COM1: 6 (NO DIALTONE)", 1, "COM1: 6 (NO DIALTONE): the call was not made", ""},
      {"0\r2\r7\r", "COM1: 7 (BUSY)", 1, "COM1: 7 (BUSY): the call was not made", ""},
      {"8\r", "COM1: 8 (NO ANSWER)", 1, "COM1: 8 (NO ANSWER): the call was not made", ""},
      // Every connect form leaves what follows it for the game.
      {"1\rGAME\r", "COM1: 1 (CONNECT)", 0, "", "GAME\r"},
      {"5\r\x01\x02", "COM1: 5 (CONNECT 1200)", 0, "", "\x01\x02"},
      {"9\rG", "COM1: 9 (CONNECT)", 0, "", "G"},
      {"18\r3\r", "COM1: 18 (CONNECT)", 0, "", "3\r"},
      {"150\rGAME", "COM1: 150 (CONNECT)", 0, "", "GAME"},
      {"\r\nCONNECT 14400/ARQ\r\nGAME", "COM1: CONNECT 14400/ARQ", 0, "", "\nGAME"},
      {"\r\nCONNECT 14400\rGAME", "COM1: CONNECT 14400", 0, "", "GAME"},
      {"\r\nCONNECT\nNO CARRIER\r\n", "COM1: CONNECT", 0, "", "NO CARRIER\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reply));
    fake.statuses.clear();
    fake.line_in.clear();
    fake.clock = 0;
    use_modem_line(fake);
    fake.modem_says("\r\nOK\r\n", ok_at);
    fake.modem_says(c.reply, dial_at + 500'000'000 - ok_at);
    fake.type("555\r", 1'500'000'000);
    EXPECT_EQ(run("-d"), c.code);
    EXPECT_EQ(fake.statuses.back(), c.row_25);
    EXPECT_EQ(screen_text(console, 1), c.last_line);
    EXPECT_FALSE(console.screen.status_shown) << "the words stay behind at the shell";
    std::string left;
    for (const test::ScriptedInput& unread : fake.line_in) left += unread.bytes;
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n57600\r\nATDT555\r\n");
  }
}

// Before the dial command, only a CONNECT ends the reading: a BUSY or NO
// CARRIER then is no result of this call.
TEST_F(ModemWordsTest, ResultsBeforeTheCallAreNoResultOfIt) {
  fake.modem_says("\r\nNO CARRIER\r\n", 10'000'000);
  fake.modem_says("\r\nBUSY\r\n", 100'000'000);
  fake.modem_says("\r\nOK\r\n", dial_at + 500'000'000);
  fake.type("555\r", 1'500'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: NO CARRIER", "COM1: BUSY", "COM1: OK"}));
  EXPECT_EQ(screen_text(console, 1), "");
  EXPECT_TRUE(fake.line_in.empty()) << "the line was read to its end";
}

// The echo of any command of this run is no word, however late it comes;
// one that was never sent is. A baud rate of 300 echoes as a number.
TEST_F(ModemWordsTest, LateEchoesOfEarlierCommandsAreNotShown) {
  std::string ini = test::example_settings;
  ini.replace(ini.find("57600"), 5, "300");
  dir.write("MODEM.INI", ini);
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  fake.type("555\r", 1'500'000'000);
  fake.modem_says("ATZ\r", dial_at + 100'000'000);
  fake.modem_says("300\r", 100'000'000);
  fake.modem_says("ATDT555\r", 100'000'000);
  fake.modem_says("ATZX\r", 100'000'000);
  fake.modem_says("ATZ\r\n", 100'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK", "COM1: ATZX"}));
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n300\r\nATDT555\r\n");
}

// What waits on the line when it is first opened is from before the run: an
// earlier run's CONNECT is neither shown nor taken as this run's, and the
// session's commands go out.
TEST_F(ModemWordsTest, AnEarlierRunsWordsAreDropped) {
  fake.modem_says("\r\nCONNECT 14400\r\n\r\nRING\r\n");
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  fake.type("555\r", 1'500'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK"}));
  EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n57600\r\nATDT555\r\n");
}

// A modem that answers by itself (S0 set) says CONNECT at the answer prompt:
// the key still ends the wait and the screen shows ATA, but the line is the
// game's and gets no ATA.
TEST_F(ModemWordsTest, AutoAnswerGetsNoAta) {
  for (const char* option : {"-a", "-aq"}) {
    SCOPED_TRACE(option);
    fake.statuses.clear();
    fake.line_in.clear();
    fake.terminal_out.clear();
    fake.clock = 0;
    use_modem_line(fake);
    fake.modem_says("\r\nOK\r\n", 10'000'000);
    fake.modem_says("\r\nRING\r\n\r\nCONNECT 57600\r\ngame", 3'000'000'000);
    fake.type("\r", 5'000'000'000);
    EXPECT_EQ(run(option), 0);
    EXPECT_EQ(distinct(fake.statuses), (Lines{"", "COM1: OK", "COM1: RING", "COM1: CONNECT 57600"}));
    EXPECT_EQ(fake.devices["/dev/ttyUSB0"].bytes, "ATZ\r\n57600\r\n");
    EXPECT_NE(fake.terminal_out.find("ATA"), std::string::npos) << "the screen shows ATA";
    ASSERT_EQ(fake.line_in.size(), 1u);
    EXPECT_EQ(fake.line_in.front().bytes, "\ngame");
    EXPECT_FALSE(console.screen.status_shown);
  }
}

// DIALFRAG_WAIT: a call with no result yet is waited for, after the pause
// or right after ATA, with row 25 counting down; then the usual ending
// and a last line with the result.
TEST_F(ModemWordsTest, WaitingForTheResult) {
  struct Case {
    const char* name;
    const char* option;
    std::string wait;
    std::function<void(FakeHost&)> script;  // after the OK to ATZ
    int code;
    std::string last_line;
    Nanos ends_at;  // the fake clock at the end
    std::vector<std::string> shown;
  } cases[] = {
      {"a late CONNECT",
       "-d",
       "30",
       [](FakeHost& f) {
         f.type("555\r", 1'500'000'000);
         f.modem_says("\r\nRING\r\n", dial_at + 7'000'000'000 - ok_at);
         f.modem_says("\r\nCONNECT 14400/ARQ\r\n", 5'000'000'000);
       },
       0,
       "COM1: CONNECT 14400/ARQ",
       dial_at + 12'000'000'000,
       {"COM1: waiting for the result, 30 s left", "COM1: waiting for the result, 28 s left: RING",
        "COM1: waiting for the result, 23 s left: RING"}},
      {"silence",
       "-d",
       "3",
       [](FakeHost& f) { f.type("555\r", 1'500'000'000); },
       1,
       "COM1: no result within 3 s",
       pause_end + 3'000'000'000,
       {"COM1: waiting for the result, 3 s left", "COM1: waiting for the result, 2 s left",
        "COM1: waiting for the result, 1 s left"}},
      {"a key",
       "-d",
       "60",
       [](FakeHost& f) {
         f.type("555\r", 1'500'000'000);
         f.type(" ", 1'000'000'000);  // ends the pause; the wait starts afresh
         f.type("x", 2'500'000'000);
       },
       1,
       "COM1: no result: the wait was ended by a key",
       dial_at + 3'000'000'000,
       {"COM1: waiting for the result, 60 s left", "COM1: waiting for the result, 58 s left"}},
      {"the longest wait, ended by a key",
       "-d",
       "600",
       [](FakeHost& f) {
         f.type("555\r", 1'500'000'000);
         f.type(" ", 1'000'000'000);
         f.type("x", 2'500'000'000);
       },
       1,
       "COM1: no result: the wait was ended by a key",
       dial_at + 3'000'000'000,
       {"COM1: waiting for the result, 600 s left", "COM1: waiting for the result, 598 s left"}},
      // The call command was held back and abandoned, as every command
      // was: there is no result to wait for.
      {"a call that never went out",
       "-d",
       "30",
       [](FakeHost& f) {
         f.devices["/dev/ttyUSB0"].held_back = true;
         f.type("555\r", 1'500'000'000);
       },
       57,
       "ATZ did not reach COM1 (/dev/ttyUSB0: output held back, abandoned)",
       // Each command held for its 3 s, a second apart: ATDT is given up at
       // 11 s, and the run ends with the pause after it.
       tick_deadline(11'000'000'000, 91),
       {}},
      {"a result during the pause",
       "-d",
       "60",
       [](FakeHost& f) {
         f.type("555\r", 1'500'000'000);
         f.modem_says("\r\nBUSY\r\n", dial_at + 1'000'000'000 - ok_at);
       },
       1,
       "COM1: BUSY: the call was not made",
       pause_end,
       {"COM1: BUSY"}},
      {"the answer side",
       "-aq",
       "10",
       [](FakeHost& f) {
         f.type("\r", 1'500'000'000);  // ATA at 2 s
         f.modem_says("\r\nCONNECT 2400\r\n", dial_at + 4'500'000'000 - ok_at);
       },
       0,
       "COM1: CONNECT 2400",
       dial_at + 4'500'000'000,
       {"COM1: waiting for the result, 10 s left", "COM1: waiting for the result, 6 s left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.statuses.clear();
    fake.line_in.clear();
    fake.terminal_in.clear();
    fake.clock = 0;
    use_modem_line(fake);
    fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0", "DIALFRAG_WAIT=" + c.wait});
    fake.modem_says("\r\nOK\r\n", 10'000'000);
    c.script(fake);
    EXPECT_EQ(run(c.option), c.code);
    EXPECT_EQ(fake.clock - c.ends_at, 0) << "the wait ended " << fake.clock - c.ends_at << " ns late";
    Lines shown = distinct(fake.statuses);
    for (const std::string& row_25 : c.shown)
      EXPECT_NE(std::find(shown.begin(), shown.end(), row_25), shown.end()) << row_25 << " in\n"
                                                                            << ::testing::PrintToString(shown);
    // Rows 1 to 24 stay as the session left them during the wait: the last line comes
    // after the final clear (and after the chat notice).
    if (c.option == std::string("-d")) {
      expect_dial_rows_at_last_wait("555");
      EXPECT_EQ(screen_text(console, 1), c.last_line);
    } else {
      EXPECT_EQ(row_at_last_wait(11), "ATA");
      EXPECT_EQ(screen_text(console, 1), chat_notice[0]);
      EXPECT_EQ(screen_text(console, 4), c.last_line);
    }
    EXPECT_FALSE(console.screen.status_shown);
    EXPECT_EQ(fake.stderr_out, "");
  }
}

// Headless, the line is read only when the result is asked for; nothing is
// drawn, and the result line comes after the session's bytes.
TEST_F(ModemWordsTest, HeadlessRunsReadTheLineWhenAskedToWait) {
  fake.stdout_console = false;
  fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0", "DIALFRAG_WAIT=20"});
  fake.modem_says("\r\nOK\r\n", 10'000'000);
  fake.modem_says("\r\nCONNECT 9600\r\n", dial_at + 9'000'000'000 - ok_at);
  fake.type("555\r", 1'500'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(fake.modem_line_opens, 1);
  const std::string tail = "CONNECTION ALMOST COMPLETE, QUITING.\r\nCOM1: CONNECT 9600\r\n";
  ASSERT_GE(fake.stdout_out.size(), tail.size());
  EXPECT_EQ(fake.stdout_out.substr(fake.stdout_out.size() - tail.size()), tail);
  EXPECT_EQ(fake.stdout_out.find("waiting"), std::string::npos) << "nothing drawn";
  EXPECT_EQ(fake.clock, dial_at + 9'000'000'000);
}

// A value that is not a number of seconds from 1 to 600: one warning on
// standard error, and the run is as without it.
TEST_F(ModemWordsTest, ABadWaitIsWarnedOfAndIgnored) {
  for (std::string value : {"0", "601", "1000", "abc", "", "-5", " 5", "5s", "\x1b[2J"}) {
    SCOPED_TRACE(::testing::PrintToString(value));
    fake.stderr_out.clear();
    fake.statuses.clear();
    fake.clock = 0;
    use_modem_line(fake);
    fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0", "DIALFRAG_WAIT=" + value});
    fake.type("555\r", 1'500'000'000);
    EXPECT_EQ(run("-d"), 0);
    EXPECT_LT(fake.clock, pause_end + 1'000'000) << "waited";
    std::string shown = value == "\x1b[2J" ? "?[2J" : value;
    EXPECT_EQ(fake.stderr_out, "dialfrag: DIALFRAG_WAIT=" + shown +
                                   " is not a number of seconds from 1 to 600; the call's result is not waited for\n");
    EXPECT_EQ(screen_text(console, 1), "");
  }
}

// A command that did not reach its port: the session goes on with its
// screens, and its ending says so, in a line after the final clear and in
// the exit code.
struct FailureCase {
  const char* name;
  std::function<void(FakeHost&, WorkingDir&)> set_up;
  int code;
  std::string line;
};

TEST_F(SessionTest, CommandsThatDidNotReachThePortEndTheRunWithTheirFailure) {
  auto device = [](DeviceWrite::Status status, DeviceWrite::Refusal refusal, std::string reason, bool full = false) {
    return [=](FakeHost& host, WorkingDir&) {
      host.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
      test::FakeDevice failing;
      failing.fails = status;
      failing.refusal = refusal;
      failing.reason = reason;
      failing.disk_full = full;
      host.devices["/dev/ttyUSB0"] = failing;
    };
  };
  FailureCase cases[] = {
      {"no such device",
       [](FakeHost& host, WorkingDir&) {
         host.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB9"});
       },
       68, "ATZ did not reach COM1 (/dev/ttyUSB9: no such device)"},
      {"nothing behind the device", device(DeviceWrite::not_opened, DeviceWrite::no_device, "Input/output error"), 68,
       "ATZ did not reach COM1 (/dev/ttyUSB0: no serial port behind it)"},
      {"permission", device(DeviceWrite::not_opened, DeviceWrite::permission, "Permission denied"), 70,
       "ATZ did not reach COM1 (/dev/ttyUSB0: permission denied)"},
      {"write fault", device(DeviceWrite::failed, DeviceWrite::other, "Input/output error"), 57,
       "ATZ did not reach COM1 (/dev/ttyUSB0: input/output error)"},
      {"held back",
       [](FakeHost& host, WorkingDir&) {
         host.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
         host.devices["/dev/ttyUSB0"] = test::modem_line_device(true);
       },
       57, "ATZ did not reach COM1 (/dev/ttyUSB0: output held back, abandoned)"},
      {"disk full", device(DeviceWrite::failed, DeviceWrite::other, "No space left on device", true), 61,
       "ATZ did not reach COM1 (/dev/ttyUSB0: no space left on device)"},
      {"not a serial port",
       [](FakeHost& host, WorkingDir& dir) {
         host.use_builtin(dir.path());
         std::string ini = test::example_settings;
         ini[0] = '5';
         dir.write("MODEM.INI", ini);
       },
       64, "ATZ did not reach COM5 (not a serial port)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool headless : {false, true}) {
      SCOPED_TRACE(headless ? "headless" : "on a terminal");
      dir.write("MODEM.INI", test::example_settings);
      fake.screens.clear();
      fake.devices.clear();
      fake.real_serial_devices = false;
      fake.stdout_out.clear();
      fake.stdout_console = !headless;
      c.set_up(fake, dir);
      fake.type("555\r");
      EXPECT_EQ(run("-d"), c.code);
      if (headless) {
        std::string tail = c.line + "\r\n";
        ASSERT_GE(fake.stdout_out.size(), tail.size());
        EXPECT_EQ(fake.stdout_out.substr(fake.stdout_out.size() - tail.size()), tail);
        continue;
      }
      // The session's own rows, as when every command goes out.
      expect_dial_rows_at_last_wait("555");
      EXPECT_EQ(screen_text(console, 1), c.line.substr(0, 80));
      EXPECT_EQ(console.link.end_row, c.line.size() > 80 ? 3 : 2) << "the shell's prompt comes below the line";
    }
  }
}

// A break or a run-time error keeps its own ending; an interpreter of
// COMSPEC's keeps its failures to itself.
TEST_F(SessionTest, OtherEndingsKeepTheirOwnCodes) {
  fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB9"});
  fake.type("555\x03");
  fake.type("x", 1'000'000'000);
  EXPECT_EQ(run("-d"), 0);
  EXPECT_EQ(screen_text(console, 1).find("did not reach"), std::string::npos);
  fake.use_recorder();
  fake.type("555\r");
  EXPECT_EQ(run("-d"), 0);
}

// --- Signals and wake-ups, carried out by the program ------------------------

// A signal to end the program ends it through the normal ending (the answer
// to the start's question awaited, the terminal put back) and then by the
// signal; one that comes while the program is ending waits for the ending.
TEST_F(SessionTest, SignalsEndTheRunThroughItsEnding) {
  struct Case {
    const char* name;
    const char* option;
    std::function<void(FakeHost&)> script;
    int sig;
    std::string sent;
    Nanos ends_at;  // -1: any time
  } cases[] = {
      {"TERM at the number prompt", "-d", [](FakeHost& f) { f.signal(1'500'000'000, SIGTERM); }, SIGTERM,
       "ATZ\r\n57600\r\n", -1},
      {"HUP in the pause", "-d",
       [](FakeHost& f) {
         f.type("5\r", 1'500'000'000);
         f.signal(1'000'000'000, SIGHUP);
       },
       SIGHUP, "ATZ\r\n57600\r\nATDT5\r\n", -1},
      // The terminal never answers: the ending waits its second for the
      // answer, whatever comes meanwhile, and then ends by the signal.
      {"TERM while the ending waits", "-x", [](FakeHost& f) { f.signal(500'000'000, SIGTERM); }, SIGTERM, "",
       1'000'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.terminal_in.clear();
    fake.clock = 0;
    fake.ended_by_signal = 0;
    fake.use_builtin(dir.path());
    std::filesystem::remove(dir.path() + "/com1");
    c.script(fake);
    EXPECT_EQ(run(c.option), 128 + c.sig);
    EXPECT_EQ(fake.ended_by_signal, c.sig);
    EXPECT_FALSE(fake.raw) << "the terminal's own mode is back";
    EXPECT_EQ(std::filesystem::exists(dir.path() + "/com1") ? transcript() : "", c.sent);
    if (c.ends_at >= 0) {
      EXPECT_EQ(fake.clock, c.ends_at);
    }
  }
}

// A stop puts the terminal back and stops; a resize and a continue after a
// stop from outside are drawn again. Each time the wait goes on and the
// number is dialled.
TEST_F(SessionTest, StopsResizesAndContinuesLetTheWaitGoOn) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> wake;
    int stops;
    int raw_entries;  // beside the one at the start
  } cases[] = {
      {"stop", [](FakeHost& f) { f.stop(1'500'000'000, 3'000'000'000); }, 1, 1},
      {"resize", [](FakeHost& f) { f.resize(1'500'000'000, 30, 100); }, 0, 0},
      {"continue after a stop from outside", [](FakeHost& f) { f.continue_after_outside_stop(1'500'000'000); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.terminal_in.clear();
    fake.clock = 0;
    fake.stops = 0;
    fake.raw_entries = 0;
    fake.terminal_out.clear();
    fake.use_builtin(dir.path());
    std::filesystem::remove(dir.path() + "/com1");
    c.wake(fake);
    fake.type("5\r", 100'000'000);
    EXPECT_EQ(run("-d"), 0);
    EXPECT_EQ(fake.stops, c.stops);
    EXPECT_EQ(fake.raw_entries, 1 + c.raw_entries);
    EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5\r\n");
    // The whole screen drawn again after the wake-up, the prompt with it.
    std::size_t again = fake.terminal_out.rfind("\x1b[2J");
    ASSERT_NE(again, std::string::npos);
    EXPECT_NE(fake.terminal_out.find("ATDT", again), std::string::npos);
  }
}

}  // namespace
}  // namespace dialfrag
