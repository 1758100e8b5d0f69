// What the modem says, on row 25: a scripted Hayes modem at the far end of a
// pseudo-terminal answers the program's commands, and the screen is read back
// through libvterm. Rows 1 to 24 stay the design's, and the modem gets
// exactly the bytes it gets without the words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_checks.h"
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

  Launch setup(std::vector<std::string> args, const FakeModem& modem) const {
    return launch_in(dir, std::move(args), modem.port_path());
  }

  // Rows 1 to 24 at the number prompt, as every dial session shows them.
  static void expect_design_rows(const PtySession& s) {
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
  expect_design_rows(s);
  // The line's words in a colour of their own: cyan on black, the whole row.
  for (int col = 1; col <= 80; ++col) {
    if (col <= 8) EXPECT_EQ(pc_colour(s.cell(25, col).fg), 3) << "column " << col;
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

// What the dial command brings, while the program pauses after it.
struct DialReply {
  std::string name;
  std::string reply;
  std::string row_25;
};
void PrintTo(const DialReply& c, std::ostream* out) { *out << c.name; }

class DialResult : public ModemWords, public ::testing::WithParamInterface<DialReply> {};

TEST_P(DialResult, IsShownDuringThePause) {
  FakeModem modem({}, {Reply{"ATDT", GetParam().reply, Millis(50)}});
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  s.send_text("5551234");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  ASSERT_TRUE(s.wait_for_row(25, GetParam().row_25)) << s.screen_text();
  EXPECT_EQ(s.row_text(11), "DIALING 5551234..");
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), kPreparation + "ATDT5551234\r\n");
}

INSTANTIATE_TEST_SUITE_P(ModemWords, DialResult,
                         ::testing::Values(DialReply{"NoCarrier", "\r\nNO CARRIER\r\n", "COM1: NO CARRIER"},
                                           DialReply{"Busy", "\r\nBUSY\r\n", "COM1: BUSY"},
                                           DialReply{"NoDialtone", "\r\nNO DIALTONE\r\n", "COM1: NO DIALTONE"},
                                           DialReply{"Connect", "\r\nCONNECT 14400/ARQ\r\n", "COM1: CONNECT 14400/ARQ"},
                                           DialReply{"Numeric", "3\r", "COM1: 3"}),
                         [](const auto& info) { return info.param.name; });

// After CONNECT the line is the game's: what follows stays on it, unread.
TEST_F(ModemWords, GameBytesAfterConnectStayOnTheLine) {
  const std::string game = "\x01\x02game data\r\nmore\xff";
  FakeModem modem({}, {Reply{"ATDT", "\r\nCONNECT 14400\r\n" + game, Millis(50)}});
  PtySession s(setup({"-d"}, modem));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  s.send_text("555");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(25, "COM1: CONNECT 14400")) << s.screen_text();
  s.wait_quiet(Millis(200));
  EXPECT_EQ(s.row_text(25), "COM1: CONNECT 14400") << "the game's bytes were taken for words";
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.unread_at_port(), game);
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
  expect_design_rows(s);
  EXPECT_EQ(s.bells(), 0) << "the modem's BEL bytes rang";
  s.send_char('\x03');
  press_until_exit(s);
  expect_clean_ending(s, 0);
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
