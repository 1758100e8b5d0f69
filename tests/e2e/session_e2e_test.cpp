// The dial and answer sessions on a real terminal: the rows and the status
// bar as the emulator shows them, the bytes that reach the serial port (a
// transcript file or a second pseudo-terminal), and the lines a COMSPEC
// interpreter is given.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_checks.h"
#include "support/erase_check.h"
#include "support/line_modes.h"
#include "support/pty_harness.h"
#include "support/pty_modem.h"
#include "support/screen_texts.h"

namespace {

using namespace dialfrag::test;
using Lines = std::vector<std::string>;

// PC colours.
constexpr int kRed = 4;
constexpr int kGrey = 7;
constexpr int kBlack = 0;

class Session : public ::testing::Test {
 protected:
  Session() { dir.write("MODEM.INI", example_settings); }

  // COM1 goes to a transcript file in the scratch directory, or to `com1`.
  Launch setup(std::vector<std::string> args, const std::string& com1 = "") const {
    return launch_in(dir, std::move(args), com1.empty() ? transcript_path() : com1);
  }
  std::unique_ptr<PtySession> start(std::vector<std::string> args) const {
    return std::make_unique<PtySession>(setup(std::move(args)));
  }
  std::string transcript_path() const { return dir.file("com1.txt"); }
  std::string transcript() const { return dir.read("com1.txt"); }

  TempDir dir;
};

void expect_blank_screen(const PtySession& s) {
  for (int row = 1; row <= screen_rows; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
}

// Rows 1 to 9 and the bar after the preparation, with the example settings.
void expect_prepared_screen(const PtySession& s) {
  EXPECT_EQ(s.row_text(1), title_row);
  EXPECT_EQ(s.row_text(6), "");
  EXPECT_EQ(s.row_text(7), "ATZ");
  EXPECT_EQ(s.row_text(8), "OK");
  EXPECT_EQ(s.row_text(9), "");
  EXPECT_EQ(s.row_text(23), status_bar);
  for (int col = 1; col <= screen_cols; ++col) {
    TerminalCell c = s.cell(23, col);
    int fg = col <= static_cast<int>(status_bar.size()) ? kRed : kGrey;
    EXPECT_EQ(pc_colour(c.fg), fg) << "bar column " << col;
    EXPECT_EQ(pc_colour(c.bg), kGrey) << "bar column " << col;
  }
  for (int col : {1, 80}) {
    EXPECT_EQ(pc_colour(s.cell(22, col).bg), kBlack) << "row 22 column " << col;
    EXPECT_EQ(pc_colour(s.cell(24, col).bg), kBlack) << "row 24 column " << col;
  }
}

// ---- the dial session

TEST_F(Session, DialSessionFromPromptToTheEnd) {
  auto s = start({"-d"});
  // The prompt, with the cursor shown behind it.
  ASSERT_TRUE(s->wait_until([&] { return s->row_text(10) == "ATDT" && s->cursor_visible(); })) << s->screen_text();
  expect_prepared_screen(*s);
  EXPECT_EQ(s->cursor_row(), 10);
  EXPECT_EQ(s->cursor_col(), 5);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n") << "the preparation commands came first";

  s->send_text("555-1234");
  s->send_key(VTERM_KEY_ENTER);
  // The pause: the last line shown and the cursor hidden.
  ASSERT_TRUE(s->wait_until([&] { return s->row_text(12) == connection_row && !s->cursor_visible(); }))
      << s->screen_text();
  EXPECT_EQ(s->row_text(10), "ATDT555-1234");
  EXPECT_EQ(s->row_text(11), "DIALING 555-1234..");
  for (int row = 13; row <= 22; ++row) EXPECT_EQ(s->row_text(row), "") << "row " << row;
  expect_prepared_screen(*s);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT555-1234\r\n");

  // The pause runs out by itself, then the screen is cleared.
  expect_clean_ending(*s, 0);
  expect_blank_screen(*s);
  EXPECT_EQ(s->cursor_row(), 1);
  EXPECT_EQ(s->cursor_col(), 1);
}

// Ctrl-PrtSc starts the printer copy: the number typed, at Enter, is
// appended to the file DIALFRAG_PRN names, which is made when missing and
// kept as it was.
TEST_F(Session, PrinterCopyGoesToTheNamedFile) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    std::string printer = dir.file(existing ? "prn-old" : "prn-new");
    if (existing) write_file(printer, "before\n");
    Launch run = setup({"-d"});
    for (const char* port : {"COM2", "COM3", "COM4"})
      run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
    run.env.push_back("DIALFRAG_PRN=" + printer);
    PtySession s(run);
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
    s.send_bytes("\x1b[57361;5u");  // Ctrl-PrtSc, as the kitty protocol sends it
    // The copy starts at the next wait for a key: not with keys that come
    // in the same read.
    s.wait_quiet(Millis(500));
    s.send_text("5551234");
    s.send_key(VTERM_KEY_ENTER);
    expect_clean_ending(s, 0);
    EXPECT_EQ(read_file(printer),
              std::string(existing ? "before\n" : "") + "5551234\r\nDIALING 5551234..\r\n" + connection_row + "\r\n");
  }
}

// The address of a run-time error report, its two halves put together, is
// the place in the program file: addr2line names the settings reader's line
// that reported the missing file.
TEST_F(Session, ErrorAddressIsTheFailingSourceLine) {
  std::remove(dir.file("MODEM.INI").c_str());
  Launch run = setup({"-d"});
  for (const char* port : {"COM2", "COM3", "COM4", "PRN"})
    run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(port));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  std::smatch found;
  const std::string screen = s.screen_text();
  ASSERT_TRUE(std::regex_search(screen, found,
                                std::regex("File not found in module DIALFRAG at address ([0-9A-F]{4}):([0-9A-F]{4})")))
      << screen;
  press_until_exit(s);
  const std::string command = "addr2line -e '" + binary_path() + "' 0x" + found[1].str() + found[2].str() + " 2>&1";
  std::string place;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) place += buffer;
    EXPECT_EQ(::pclose(out), 0) << command << ": " << place;
  }
  EXPECT_TRUE(std::regex_search(place, std::regex("/src/settings/settings_file\\.cpp:[0-9]+")))
      << command << ": " << place;
}

TEST_F(Session, RedoFromStartInsideTheDialSession) {
  auto s = start({"-dq"});
  ASSERT_TRUE(s->wait_for_row(10, "ATDT"));
  s->send_text("9,5551234");
  s->send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s->wait_for_row(12, "Redo from start")) << s->screen_text();
  EXPECT_EQ(s->row_text(10), "ATDT9,5551234");
  EXPECT_EQ(s->row_text(11), "");
  EXPECT_EQ(s->cursor_row(), 13);
  EXPECT_EQ(s->cursor_col(), 1);
  s->send_text("5551234");
  s->send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s->wait_for_row(15, connection_row)) << s->screen_text();
  EXPECT_EQ(s->row_text(13), "5551234");
  EXPECT_EQ(s->row_text(14), "DIALING 5551234..");
  // A key ends the pause early; then the chat notice.
  s->send_char('x');
  expect_clean_ending(*s, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->row_text(1 + i), chat_notice[static_cast<size_t>(i)]) << "row " << 1 + i;
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// ---- terminals with and without background colour erase

// Where terminfo says a terminal does not fill erased cells with the current
// background (bce), blanks are sent as spaces; elsewhere as erases, which
// take fewer bytes. A TERM that terminfo does not know, or none at all, is
// taken for an ANSI terminal that has it.
struct TerminalCase {
  std::string term;
  bool erases_in_colour;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.term; }

class TerminalKind : public Session, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalKind, DialSessionColoursEveryCell) {
  auto run = setup({"-d"});
  std::erase_if(run.env, [](const std::string& entry) { return entry.starts_with("TERM="); });
  if (!GetParam().term.empty()) run.env.push_back("TERM=" + GetParam().term);
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  expect_prepared_screen(s);
  ASSERT_TRUE(dial_through(s, "5551234"));
  expect_clean_ending(s, 0);
  expect_blank_screen(s);
  std::string erase = erase_in_colour(s.output());
  if (GetParam().erases_in_colour) {
    EXPECT_NE(erase, "") << "blanks sent as spaces on a terminal that erases in colour";
  } else {
    EXPECT_EQ(erase, "") << "an erase while the background is coloured";
  }
}

INSTANTIATE_TEST_SUITE_P(Session, TerminalKind,
                         ::testing::Values(TerminalCase{"screen", false}, TerminalCase{"tmux-256color", false},
                                           TerminalCase{"xterm-256color", true}, TerminalCase{"no-such-terminal", true},
                                           TerminalCase{"", true}),
                         [](const auto& info) {
                           std::string name = info.param.term.empty() ? "unset" : info.param.term;
                           std::erase(name, '-');
                           return name;
                         });

// ---- the answer session

TEST_F(Session, EscAbandonsTheAnswerSession) {
  auto s = start({"-a"});
  ASSERT_TRUE(s->wait_for_row(10, answer_prompt)) << s->screen_text();
  expect_prepared_screen(*s);
  EXPECT_FALSE(s->cursor_visible());
  s->send_key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s->wait_for_row(11, "ABORTED BY USER.")) << s->screen_text();
  expect_clean_ending(*s, 0);
  expect_blank_screen(*s);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n") << "nothing sent after the preparation";
}

TEST_F(Session, AKeyAnswersTheCall) {
  auto s = start({"-aq"});
  ASSERT_TRUE(s->wait_for_row(10, answer_prompt)) << s->screen_text();
  s->send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  expect_clean_ending(*s, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->row_text(1 + i), chat_notice[static_cast<size_t>(i)]) << "row " << 1 + i;
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATA\r\n");
}

// ---- a modem line: a pseudo-terminal as the serial port

// How much later than the command the modem's thread may see it.
constexpr Millis kScheduling(25);

// Consecutive commands are at least the program's spacing of one second
// apart, less scheduling; the gaps are reported.
void expect_spaced(const std::vector<FakeModem::Command>& commands) {
  std::ostringstream gaps;
  gaps << std::fixed << std::setprecision(1);
  double shortest = 1e9;
  for (size_t i = 1; i < commands.size(); ++i) {
    double gap = std::chrono::duration<double, std::milli>(commands[i].at - commands[i - 1].at).count();
    shortest = std::min(shortest, gap);
    if (i <= 8) gaps << (i > 1 ? ", " : "") << gap;
  }
  std::cout << "gaps between the commands (ms): " << gaps.str() << "\n";
  ::testing::Test::RecordProperty("command_gaps_ms", gaps.str());
  double least = static_cast<double>((Millis(1000) - kScheduling).count());
  EXPECT_GE(shortest, least) << gaps.str();
}

Lines texts(const std::vector<FakeModem::Command>& commands) {
  Lines out;
  for (const auto& c : commands) out.push_back(c.text);
  return out;
}

// The example settings with the speaker muted: four commands in a session.
std::string settings_with_sound_off() {
  std::string ini = example_settings;
  return ini.replace(ini.find("NO"), 2, "yes");
}

TEST_F(Session, DialOverAModemThatEchoes) {
  dir.write("MODEM.INI", settings_with_sound_off());
  FakeModem modem;
  PtySession s(setup({"-d"}, modem.port_path()));
  ASSERT_TRUE(dial_through(s, "5551234"));
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), "ATZ\r\nATM0\r\n57600\r\nATDT5551234\r\n");
  EXPECT_EQ(texts(modem.commands()), (Lines{"ATZ", "ATM0", "57600", "ATDT5551234"}));
  expect_spaced(modem.commands());
  EXPECT_EQ(raw_line_difference(modem.mode_before(), modem.mode_now()), "");
}

// The line is left raw with DTR kept up (no HUPCL), and with the speed, stop
// bits and flow control the user gave it.
TEST_F(Session, AnswerOverAModemThatEchoesKeepsTheLineSettings) {
  dir.write("MODEM.INI", settings_with_sound_off());
  FakeModem modem(user_line_settings);
  const termios& before = modem.mode_before();
  ASSERT_EQ(cfgetospeed(&before), B57600);
  ASSERT_TRUE((before.c_cflag & (HUPCL | CRTSCTS | CSTOPB)) == (HUPCL | CRTSCTS | CSTOPB));
  PtySession s(setup({"-a"}, modem.port_path()));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  expect_prepared_screen(s);
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), "ATZ\r\nATM0\r\n57600\r\nATA\r\n");
  expect_spaced(modem.commands());
  EXPECT_EQ(raw_line_difference(before, modem.mode_now()), "");
  EXPECT_EQ(transcript(), "") << "COM1 was the modem line";
}

// The line as the game finds it: no software flow control, whose XON and
// XOFF would be taken out of the game's binary data (and an XOFF would stop
// one side for good), so every byte value passes both ways; hardware flow
// control stays as the user set it.
struct LineCase {
  std::string name;
  std::function<void(termios&)> adjust;  // after the kernel's default mode
};
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ModemLine : public Session, public ::testing::WithParamInterface<LineCase> {};

// The flow control flags as stty names them.
std::string flow_flags(const termios& mode) {
  std::string out;
  for (auto [flag, name] : {std::pair{mode.c_iflag & IXON, "ixon"}, std::pair{mode.c_iflag & IXOFF, "ixoff"},
                            std::pair{mode.c_iflag & IXANY, "ixany"}, std::pair{mode.c_cflag & CRTSCTS, "crtscts"}})
    out += std::string(out.empty() ? "" : " ") + (flag ? "" : "-") + name;
  return out;
}

TEST_P(ModemLine, IsLeftTransparentForTheGame) {
  FakeModem modem(GetParam().adjust);
  const termios before = modem.mode_before();
  ASSERT_TRUE(before.c_iflag & IXON) << "a serial port boots with XON/XOFF";
  PtySession s(setup({"-a"}, modem.port_path()));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
  EXPECT_EQ(modem.finish(), "ATZ\r\n57600\r\nATA\r\n");

  const termios after = modem.mode_now();
  std::cout << "line flags before: " << flow_flags(before) << "; after: " << flow_flags(after) << "\n";
  RecordProperty("flags_before", flow_flags(before));
  RecordProperty("flags_after", flow_flags(after));
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u) << flow_flags(after);
  EXPECT_EQ(after.c_cflag & CRTSCTS, before.c_cflag & CRTSCTS) << flow_flags(after);
  EXPECT_EQ(raw_line_difference(before, after), "");

  // What the game sends: every byte value, from the far end to the port and back.
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string at_port = modem.line().far_to_port(every_byte);
  EXPECT_EQ(at_port, every_byte) << at_port.size() << " of 256 arrived at the port";
  std::string back = modem.line().port_to_far(at_port);
  EXPECT_EQ(back, at_port) << back.size() << " of " << at_port.size() << " came back";
}

INSTANTIATE_TEST_SUITE_P(Session, ModemLine,
                         ::testing::Values(LineCase{"KernelDefault", {}}, LineCase{"UserSettings", user_line_settings}),
                         [](const auto& info) { return info.param.name; });

// The port holds its output back, as a line whose hardware flow control
// (CTS) says wait.
// Flow control holds the line back: both commands are abandoned, each with
// its message on row 25, and the session goes on with its own rows. Its
// ending says that nothing reached the modem.
TEST_F(Session, HeldBackPortGivesAMessageAndTheSessionGoesOn) {
  SerialPty port;
  port.stop_output();
  PtySession s(setup({"-a"}, port.slave_path()));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25),
            ("COM1: output held back for 3 seconds, abandoned (" + port.slave_path() + ")").substr(0, 80));
  EXPECT_EQ(s.row_text(7), "ATZ");
  EXPECT_EQ(s.row_text(8), "OK");
  EXPECT_EQ(s.row_text(9), "");
  EXPECT_EQ(s.row_text(23), status_bar);
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 57);
  EXPECT_EQ(s.row_text(1), "ATZ did not reach COM1 (" + port.slave_path() + ": output held back, abandoned)");
}

TEST_F(Session, MissingPortGivesAMessageAndTheSessionGoesOn) {
  Launch run = setup({"-a"});
  std::string missing = dir.file("no-such-dir/port");
  run.env.push_back("DIALFRAG_COM2=" + missing);
  std::string ini = example_settings;
  ini[0] = '2';
  dir.write("MODEM.INI", ini);
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(25), ("COM2: No such file or directory (" + missing + ")").substr(0, 80));
  // A message about a port: yellow on black, the whole row.
  for (int col = 1; col <= 80; ++col) {
    if (col <= 5) {
      EXPECT_EQ(pc_colour(s.cell(25, col).fg), 14) << "column " << col;
    }
    EXPECT_EQ(pc_colour(s.cell(25, col).bg), kBlack) << "column " << col;
  }
  EXPECT_EQ(s.row_text(7), "ATZ");
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 68);
  EXPECT_EQ(s.row_text(1) + s.row_text(2), "ATZ did not reach COM2 (" + missing + ": no such file or directory)");
}

// ---- a COMSPEC interpreter

// Records its arguments, one run a line, and the terminal mode it was given.
const char kRecorder[] =
    "dir=$(dirname \"$0\")\n"
    "{ printf '%s' \"$#\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; } >> \"$dir/args.log\"\n"
    "stty -g < /dev/tty >> \"$dir/modes.log\"\n";

TEST_F(Session, ComspecInterpreterGetsTheExactLines) {
  Launch run = setup({"-d"});
  run.env.push_back("COMSPEC=" + dir.write_script("rec.sh", kRecorder));
  PtySession s(run);
  ASSERT_TRUE(dial_through(s, "555;touch pwned|cat>x"));
  expect_clean_ending(s, 0);
  EXPECT_EQ(dir.read("args.log"),
            "2 [/C] [ECHO ATZ>COM1]\n"
            "2 [/C] [ECHO 57600>COM1]\n"
            "2 [/C] [ECHO ATDT555;touch pwned|cat>x>COM1]\n");
  // The interpreter had the terminal in the mode it was found in.
  std::string expected_mode = s.stty_before() + "\n";
  EXPECT_EQ(dir.read("modes.log"), expected_mode + expected_mode + expected_mode);
  for (const char* name : {"pwned", "x", "COM1"}) EXPECT_FALSE(dir.exists(name)) << name;
  EXPECT_FALSE(dir.exists("com1.txt")) << "the built-in interpreter did not run";
}

// An interpreter that writes to the screen moves the print position: the
// program's next line follows the interpreter's output.
TEST_F(Session, InterpreterOutputIsFollowedByTheNextLine) {
  Launch run = setup({"-a"});
  run.env.push_back("COMSPEC=" + dir.write_script("talk.sh", "echo \"interpreter: $2\"\n"));
  PtySession s(run);
  // The prompt is written over "OK": its place is fixed.
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  EXPECT_EQ(s.row_text(7), "interpreter: ECHO ATZ>COM1");
  EXPECT_EQ(s.row_text(8), "interpreter: ECHO 57600>COM1");
  EXPECT_EQ(s.row_text(9), "ATZ");
  EXPECT_EQ(s.row_text(11), "");
  EXPECT_EQ(s.row_text(23), status_bar);
  EXPECT_EQ(pc_colour(s.cell(9, 1).fg), kGrey);
  EXPECT_EQ(pc_colour(s.cell(9, 1).bg), kBlack);
  s.send_key(VTERM_KEY_ENTER);
  expect_clean_ending(s, 0);
}

TEST_F(Session, ComspecThatCannotStartIsIllegalFunctionCall) {
  Launch run = setup({"-a"});
  run.env.push_back("COMSPEC=" + dir.file("missing-interpreter"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  EXPECT_NE(s.screen_text().find("Illegal function call in module DIALFRAG at address "), std::string::npos);
  press_until_exit(s);
  expect_clean_ending(s, 5);
  EXPECT_FALSE(dir.exists("com1.txt")) << "nothing reached the modem";
}

// ---- the bell

size_t bel_count(const std::string& bytes) { return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\a')); }

// Keys piped in past the line's 255 characters each ring the bell, but the
// terminal gets at most one BEL per 100 ms: 10,000 of them, taken in well
// under a second, are a handful of bytes, not 10,000. (Esc then erases the
// line for a number that can be dialled.)
TEST_F(Session, AFloodOfRefusedKeysIsAFewBellsOnTheTerminal) {
  dir.write("keys", std::string(255, '7') + std::string(10'000, '8') + "\x1b" + "5551234\r");
  auto run = setup({"-d"});
  run.stdin_path = dir.file("keys");
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text(connection_row)) << s.screen_text();
  s.send_char(' ');  // ends the pause
  expect_clean_ending(s, 0);
  std::cout << "BEL bytes on the terminal for 10,000 refused keys: " << bel_count(s.output()) << "\n";
  RecordProperty("bells", static_cast<int>(bel_count(s.output())));
  EXPECT_GE(bel_count(s.output()), 1u);
  EXPECT_LE(bel_count(s.output()), 11u);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

// BEL bytes in printed text (here the modem type of the status bar) ring the
// terminal's bell at most once per 100 ms; standard output that is not the
// console gets every one of them.
TEST_F(Session, BelBytesInTheModemTypeRingOnceButAreAllKeptHeadless) {
  std::string ini = example_settings;
  dir.write("MODEM.INI", ini.replace(ini.find("ZYXEL 14.4 FAX/MODEM"), 20, std::string(40, '\a')));
  PtySession s(setup({"-a"}));
  ASSERT_TRUE(s.wait_for_row(10, answer_prompt)) << s.screen_text();
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);

  dir.write("enter", "\r");
  auto run = setup({"-a"});
  run.stdin_path = dir.file("enter");
  HeadlessResult r = run_headless(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::cout << "BEL bytes of a modem type of 40: " << bel_count(s.output()) << " on the terminal, " << bel_count(r.out)
            << " headless\n";
  RecordProperty("terminal_bells", static_cast<int>(bel_count(s.output())));
  RecordProperty("headless_bells", static_cast<int>(bel_count(r.out)));
  EXPECT_GE(bel_count(s.output()), 1u);
  EXPECT_LE(bel_count(s.output()), 3u);
  EXPECT_EQ(bel_count(r.out), 40u);
  EXPECT_NE(r.out.find("COMPORT 1  " + std::string(40, '\a') + "\r\n"), std::string::npos) << r.out;
}

// ---- without a terminal

TEST_F(Session, DialWithoutATerminal) {
  dir.write("number", "555 1234\r");
  auto run = setup({"-d"});
  run.stdin_path = dir.file("number");
  HeadlessResult r = run_headless(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ATZ\r\nOK\r\n\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ATDT555 1234\r\nDIALING 555 1234..\r\n" + connection_row + "\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT555 1234\r\n");
}

}  // namespace
