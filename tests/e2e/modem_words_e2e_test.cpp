// What the modem says, on row 25: a scripted Hayes modem at the far end of a
// pseudo-terminal answers the program's commands, and the screen is read back
// through libvterm. Rows 1 to 24 stay the session's own, and the modem gets
// exactly the bytes it gets without the words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/line_modes.h"
#include "support/pty_harness.h"
#include "support/pty_modem.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace dialfrag::test {
namespace {

using Reply = FakeModem::Reply;

const std::string kPreparation = "ATZ\r\n57600\r\n";

class ModemWords : public ::testing::Test {
 protected:
  ModemWords() { dir.write("MODEM.INI", example_settings); }

  // COM1 is the modem; the other ports and the printer are files of the
  // test's own, so that nothing reaches the machine's devices.
  Launch setup(std::vector<std::string> args, const FakeModem& modem, const std::string& wait = "") const {
    Launch run = launch_in(dir, std::move(args), modem.port_path());
    for (const char* name : {"COM2", "COM3", "COM4", "PRN"})
      run.env.push_back(std::string("DIALFRAG_") + name + "=" + dir.file(std::string("port-") + name));
    if (!wait.empty()) run.env.push_back("DIALFRAG_WAIT=" + wait);
    return run;
  }

  // After every ending nothing of the words is left on row 25, where the
  // shell's next lines would mix with it.
  static void expect_words_gone(const PtySession& s) { EXPECT_EQ(s.row_text(25), "") << s.screen_text(); }

  // Rows 1 to 24 at the number prompt, as every dial session shows them.
  static void expect_session_rows(const PtySession& s) {
    EXPECT_EQ(s.row_text(1), title_row);
    EXPECT_EQ(s.row_text(7), "ATZ");
    EXPECT_EQ(s.row_text(8), "OK");
    EXPECT_EQ(s.row_text(9), "");
    for (int row = 11; row <= 22; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
    EXPECT_EQ(s.row_text(23), status_bar);
    EXPECT_EQ(s.row_text(24), "");
  }

  TempDir dir;
};

bool at_number_prompt(const PtySession& s) { return s.row_text(10) == "ATDT" && s.cursor_visible(); }

// A modem as it leaves the factory: it echoes the commands and answers OK,
// and the echo is not what row 25 shows.
TEST_F(ModemWords, EchoAndOkAfterEachCommand) {
  FakeModem modem;
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s) && s.row_text(25) == "COM1: OK"; })) << s.screen_text();
  expect_session_rows(s);
  // The line's words in a colour of their own: cyan on black, the whole row.
  for (int col = 1; col <= 80; ++col) {
    if (col <= 8) {
      EXPECT_EQ(pc_colour(s.cell(25, col).fg), 3) << "column " << col;
    }
    EXPECT_EQ(pc_colour(s.cell(25, col).bg), 0) << "column " << col;
  }
  s.send_text("5551234");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT5551234\r\n");
}

// The answer side: RINGs arrive and are counted; Enter answers, nothing
// answers by itself.
TEST_F(ModemWords, RingsAreCountedUntilEnterAnswers) {
  FakeModem modem;
  PtySession s(setup({"-a"}, modem));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  ASSERT_TRUE(s.wait_for_row(25, "COM1: OK")) << s.screen_text();
  for (int ring = 1; ring <= 3; ++ring) {
    modem.send("\r\nRING\r\n");
    std::string want = ring == 1 ? "COM1: RING" : "COM1: RING (" + std::to_string(ring) + ")";
    ASSERT_TRUE(s.wait_for_row(25, want)) << s.screen_text();
  }
  EXPECT_FALSE(s.wait_exit(Millis(300))) << "answered by itself";
  EXPECT_FALSE(modem.received_command("ATA"));
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), kPreparation + "ATA\r\n");
}

// The call's result, while the program pauses after the dial command: row
// 25 keeps it (a later OK does not replace it), a failure ends with 1 and a
// last line that says so.
struct DialReply {
  std::string name;
  std::string reply;
  std::string row_25;
  int code;
  std::string last_line;
};
void PrintTo(const DialReply& c, std::ostream* out) { *out << c.name; }

class DialResult : public ModemWords, public ::testing::WithParamInterface<DialReply> {};

TEST_P(DialResult, IsKeptOnRow25AndTold) {
  const DialReply& c = GetParam();
  FakeModem modem({}, {Reply{"ATDT", c.reply, Millis(50)}});
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(dial_to_the_pause(s, "5551234"));
  ASSERT_TRUE(s.wait_for_row(25, c.row_25)) << s.screen_text();
  s.wait_quiet(Millis(300));
  EXPECT_EQ(s.row_text(25), c.row_25) << "replaced by a later line";
  s.send_char(' ');
  expect_clean_ending(s, c.code);
  EXPECT_EQ(s.row_text(1), c.last_line);
  expect_words_gone(s);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT5551234\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    ModemWords, DialResult,
    ::testing::Values(DialReply{"NoCarrierThenOk", "\r\nNO CARRIER\r\n\r\nOK\r\n", "COM1: NO CARRIER", 1,
                                "COM1: NO CARRIER: the call was not made"},
                      DialReply{"Busy", "\r\nBUSY\r\n", "COM1: BUSY", 1, "COM1: BUSY: the call was not made"},
                      DialReply{"NoDialtone", "\r\nNO DIALTONE\r\n", "COM1: NO DIALTONE", 1,
                                "COM1: NO DIALTONE: the call was not made"},
                      DialReply{"Connect", "\r\nCONNECT 14400/ARQ\r\n", "COM1: CONNECT 14400/ARQ", 0, ""},
                      DialReply{"NumericNoCarrierThenOk", "3\r0\r", "COM1: 3 (NO CARRIER)", 1,
                                "COM1: 3 (NO CARRIER): the call was not made"}),
    [](const auto& info) { return info.param.name; });

// After every form of CONNECT the line is the game's: what follows stays on
// it, unread. A CONNECT line ends at its CR; the LF of the words' form stays
// with the game's bytes, since a byte cannot be looked at without taking it.
struct ConnectForm {
  std::string name;
  bool numeric;
  std::string connect;
  std::string row_25;
  std::string left;  // of the connect line, before the game's bytes
};
void PrintTo(const ConnectForm& c, std::ostream* out) { *out << c.name; }

class ConnectLeavesTheGame : public ModemWords, public ::testing::WithParamInterface<ConnectForm> {};

TEST_P(ConnectLeavesTheGame, Bytes) {
  const ConnectForm& c = GetParam();
  const std::string game = "\x01\x02game data\r\nmore\xff";
  FakeModem modem({}, {Reply{"ATDT", c.connect + game, Millis(50)}}, true, false, c.numeric);
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  EXPECT_EQ(s.row_text(25), c.numeric ? "COM1: 0 (OK)" : "COM1: OK");
  s.send_text("555");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(25, c.row_25)) << s.screen_text();
  s.wait_quiet(Millis(200));
  EXPECT_EQ(s.row_text(25), c.row_25) << "the game's bytes were taken for words";
  s.send_char(' ');
  expect_clean_ending(s, 0);
  expect_words_gone(s);
  EXPECT_EQ(modem.unread_at_port(), c.left + game);
}

INSTANTIATE_TEST_SUITE_P(
    ModemWords, ConnectLeavesTheGame,
    ::testing::Values(ConnectForm{"Words", false, "\r\nCONNECT 14400\r\n", "COM1: CONNECT 14400", "\n"},
                      ConnectForm{"WordsCrOnly", false, "\r\nCONNECT 14400\r", "COM1: CONNECT 14400", ""},
                      ConnectForm{"One", true, "1\r", "COM1: 1 (CONNECT)", ""},
                      ConnectForm{"Five", true, "5\r", "COM1: 5 (CONNECT 1200)", ""},
                      ConnectForm{"Ten", true, "10\r", "COM1: 10 (CONNECT)", ""},
                      ConnectForm{"Eighteen", true, "18\r", "COM1: 18 (CONNECT)", ""}),
    [](const auto& info) { return info.param.name; });

// A modem that answers by itself (ATS0=1) says CONNECT at the answer prompt.
// Enter still ends the wait and the screen shows ATA, but only the
// preparation reached the modem: an ATA would reach the other player.
TEST_F(ModemWords, AutoAnswerSendsNoAta) {
  FakeModem modem;
  PtySession s(setup({"-a"}, modem));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  ASSERT_TRUE(s.wait_for_row(25, "COM1: OK")) << s.screen_text();
  const std::string game = "\x7fgame";
  modem.send("\r\nRING\r\n\r\nCONNECT 57600\r\n" + game);
  ASSERT_TRUE(s.wait_for_row(25, "COM1: CONNECT 57600")) << s.screen_text();
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
  EXPECT_NE(s.output().find("ATA"), std::string::npos) << "the screen shows ATA";
  expect_words_gone(s);
  EXPECT_EQ(modem.finish(), kPreparation);
  EXPECT_EQ(modem.unread_at_port(), "\n" + game);
}

// An earlier run's CONNECT, left unread on the line, is not this run's: it
// is not shown, the OK to ATZ is, and the number is dialled.
TEST_F(ModemWords, AnEarlierRunsConnectIsNotShown) {
  // Raw, as the earlier run left the line.
  FakeModem modem([](termios& mode) { mode = raw_line(mode); });
  modem.send("\r\nCONNECT 14400\r\n");
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s) && s.row_text(25) == "COM1: OK"; })) << s.screen_text();
  ASSERT_TRUE(dial_through(s, "555"));
  expect_clean_ending(s, 0);
  EXPECT_EQ(s.output().find("CONNECT 14400"), std::string::npos);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT555\r\n");
}

// DIALFRAG_WAIT: the program goes on past its pause until the result comes
// (a CONNECT 6 s after the dial command, a second after the pause), or for
// the seconds asked, or until a key.
TEST_F(ModemWords, WaitingForALateConnect) {
  FakeModem modem({}, {Reply{"ATDT", "\r\nCONNECT 14400/ARQ\r\n", Millis(6000)}});
  PtySession s(setup({"-d"}, modem, "2"));
  ASSERT_TRUE(dial_to_the_pause(s, "555"));
  auto paused = FakeModem::Clock::now();
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).starts_with("COM1: waiting for the result, "); }))
      << s.screen_text();
  EXPECT_GE(FakeModem::Clock::now() - paused, Millis(4500)) << "the pause was cut short";
  EXPECT_EQ(s.row_text(12), connection_row);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_GE(FakeModem::Clock::now() - paused, Millis(5500)) << "did not wait for the CONNECT";
  expect_clean_ending(s, 0);
  EXPECT_EQ(s.row_text(1), "COM1: CONNECT 14400/ARQ");
  expect_words_gone(s);
}

TEST_F(ModemWords, WaitingEndsAfterItsSecondsOrAtAKey) {
  struct Case {
    const char* wait;
    bool key;
    std::string last_line;
  } cases[] = {{"1", false, "COM1: no result within 1 s"},
               {"60", true, "COM1: no result: the wait was ended by a key"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    FakeModem modem({}, {Reply{"ATDT", "", Millis(0)}});
    PtySession s(setup({"-d"}, modem, c.wait));
    ASSERT_TRUE(dial_through(s, "555"));  // a key ends the pause
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).starts_with("COM1: waiting for the result, "); }))
        << s.screen_text();
    EXPECT_FALSE(s.exited());
    if (c.key) s.send_char('x');
    ASSERT_TRUE(s.wait_exit(Millis(3000))) << s.screen_text();
    expect_clean_ending(s, 1);
    EXPECT_EQ(s.row_text(1), c.last_line);
    expect_words_gone(s);
    EXPECT_EQ(modem.finish(), kPreparation + "ATDT555\r\n");
  }
}

// Headless, the line is read only when the result is asked for; the result
// line comes after the session's bytes.
TEST_F(ModemWords, HeadlessWaitTellsTheResultLast) {
  FakeModem modem({}, {Reply{"ATDT", "\r\nBUSY\r\n", Millis(100)}});
  Launch run = setup({"-d"}, modem, "5");
  dir.write("keys", "555\r");
  run.stdin_path = dir.file("keys");
  HeadlessResult r = run_headless(run);
  EXPECT_EQ(r.exit_code, 1);
  const std::string tail = "CONNECTION ALMOST COMPLETE, QUITING.\r\nCOM1: BUSY: the call was not made\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT555\r\n");
}

// A modem that says nothing at all: a notice, not an error.
TEST_F(ModemWords, SilenceGetsANotice) {
  FakeModem modem({}, {}, false, true);
  PtySession s(setup({"-a"}, modem));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25), ("COM1: no reply from " + modem.port_path() + " (is the modem on, and on this port?)"));
  EXPECT_EQ(s.row_text(7), "ATZ");
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);
}

// A long line with control bytes and bytes over 127: cut to the row, shown
// as dots; the program's rows stay as they are.
TEST_F(ModemWords, LongLineIsCutAndItsBytesShownAsDots) {
  std::string noise;
  for (int i = 0; i < 1024; ++i)
    noise.push_back(static_cast<char>(i % 7 == 0 ? 0x07 : i % 5 == 0 ? 0xE9 : 'a' + i % 26));
  FakeModem modem({}, {Reply{"ATZ", "\r\n" + noise + "\r\n", Millis(0)}}, false);
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  std::string want = "COM1: ";
  for (char c : noise.substr(0, 80 - want.size())) want.push_back(c >= 0x20 && c <= 0x7E ? c : '.');
  ASSERT_TRUE(s.wait_for_row(25, want)) << s.screen_text();
  expect_session_rows(s);
  EXPECT_EQ(s.bells(), 0) << "the modem's BEL bytes rang";
  s.send_char('\x03');
  press_until_exit(s);
  expect_clean_ending(s, 0);
  expect_words_gone(s);  // a break ends without a clear
}

// Ctrl-T's key labels win over the words, and give row 25 back to them.
TEST_F(ModemWords, KeyLabelsWinOverTheWords) {
  FakeModem modem;
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s) && s.row_text(25) == "COM1: OK"; })) << s.screen_text();
  s.send_char('\x14');
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).starts_with("1       2       3"); })) << s.screen_text();
  s.send_char('\x14');
  ASSERT_TRUE(s.wait_for_row(25, "COM1: OK")) << s.screen_text();
  s.send_char('\x03');
  press_until_exit(s);
  expect_clean_ending(s, 0);
  expect_words_gone(s);  // a break ends without a clear
}

// Headless, and with a plain file for a port, nothing is read or shown: the
// bytes are exactly those without the words.
TEST_F(ModemWords, HeadlessRunsReadNothing) {
  FakeModem modem({}, {Reply{"ATDT", "\r\nNO CARRIER\r\n", Millis(0)}});
  Launch run = setup({"-d"}, modem);
  dir.write("keys", "555\r");
  run.stdin_path = dir.file("keys");
  HeadlessResult r = run_headless(run);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("COM1:"), std::string::npos);
  EXPECT_EQ(r.out.find("NO CARRIER"), std::string::npos);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT555\r\n");
  // The modem echoed each command line and answered the AT ones; nothing of
  // it was taken.
  EXPECT_EQ(modem.unread_at_port(), "ATZ\r\n\r\nOK\r\n57600\r\nATDT555\r\n\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace dialfrag::test
