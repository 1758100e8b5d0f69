// The keyboard and the line editor on a real terminal: editing the number at
// the dial prompt with the cursor keys, the cursor shapes, the bell, wrapping
// and erasing, the break report behind the typed text, and standard input or
// output that is not the terminal. Every run leaves the terminal's mode as
// it found it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"

namespace {

using namespace dialfrag::test;

class Keyboard : public ::testing::Test {
 protected:
  Keyboard() { dir.write("MODEM.INI", example_settings); }

  Launch setup(std::vector<std::string> args) const { return launch_in(dir, std::move(args), dir.file("com1.txt")); }
  std::unique_ptr<PtySession> start_dial() const {
    auto s = std::make_unique<PtySession>(setup({"-d"}));
    EXPECT_TRUE(s->wait_for_row(10, "ATDT")) << s->screen_text();
    return s;
  }
  std::string transcript() const { return dir.read("com1.txt"); }

  TempDir dir;
};

// Waits until the prompt row reads "ATDT" + text and the cursor is at the column.
bool wait_for_line(PtySession& s, const std::string& text, int cursor_col) {
  return s.wait_until([&] { return s.row_text(10) == "ATDT" + text && s.cursor_col() == cursor_col; });
}

TEST_F(Keyboard, EditingTheNumberWithTheCursorKeys) {
  auto s = start_dial();
  EXPECT_TRUE(s->cursor_visible());
  EXPECT_EQ(s->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

  s->send_text("5551234");
  ASSERT_TRUE(wait_for_line(*s, "5551234", 12)) << s->screen_text();
  for (int i = 0; i < 3; ++i) s->send_key(VTERM_KEY_LEFT);
  ASSERT_TRUE(wait_for_line(*s, "5551234", 9));
  s->send_key(VTERM_KEY_BACKSPACE);
  ASSERT_TRUE(wait_for_line(*s, "555234", 8)) << s->screen_text();

  s->send_key(VTERM_KEY_INS);
  ASSERT_TRUE(s->wait_until([&] { return s->cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }))
      << "half block (a block on a terminal) in insert mode";
  s->send_char('9');
  ASSERT_TRUE(wait_for_line(*s, "5559234", 9)) << s->screen_text();

  s->send_key(VTERM_KEY_HOME);  // switches insert mode off
  ASSERT_TRUE(wait_for_line(*s, "5559234", 5));
  EXPECT_EQ(s->cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  s->send_key(VTERM_KEY_DEL);
  ASSERT_TRUE(wait_for_line(*s, "559234", 5));
  s->send_char('1');  // overwrites
  ASSERT_TRUE(wait_for_line(*s, "159234", 6));
  s->send_key(VTERM_KEY_RIGHT, VTERM_MOD_CTRL);  // one word: to its end
  ASSERT_TRUE(wait_for_line(*s, "159234", 11));
  s->send_text("0");
  ASSERT_TRUE(wait_for_line(*s, "1592340", 12));
  s->send_key(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
  ASSERT_TRUE(wait_for_line(*s, "1592340", 5));
  s->send_key(VTERM_KEY_END);
  ASSERT_TRUE(wait_for_line(*s, "1592340", 12));

  s->send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s->wait_for_row(12, connection_row)) << s->screen_text();
  EXPECT_EQ(s->row_text(11), "DIALING 1592340..");
  EXPECT_FALSE(s->cursor_visible());
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT1592340\r\n");
  s->send_char(' ');  // ends the pause
  expect_clean_ending(*s, 0);
}

TEST_F(Keyboard, RefusedKeysRingTheBellAndChangeNothing) {
  auto s = start_dial();
  s->send_text("12");
  ASSERT_TRUE(wait_for_line(*s, "12", 7));
  int before = s->bells();
  // Each one rings; they come a bell's interval apart, since a terminal gets
  // at most one BEL per 100 ms.
  const std::function<void()> refused[] = {[&] { s->send_key(VTERM_KEY_UP); }, [&] { s->send_key(VTERM_KEY_PAGEDOWN); },
                                           [&] { s->send_char('g', VTERM_MOD_CTRL); }};
  int rung = 0;
  for (const auto& press : refused) {
    press();
    ++rung;
    ASSERT_TRUE(s->wait_until([&] { return s->bells() == before + rung; })) << "bells: " << s->bells() - before;
    s->wait_quiet(Millis(150));
  }
  s->send_key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));  // does nothing, silently
  s->send_char('3');
  ASSERT_TRUE(wait_for_line(*s, "123", 8));
  EXPECT_EQ(s->bells(), before + 3);
  s->send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s->wait_for_row(11, "DIALING 123.."));
  s->send_char(' ');
  expect_clean_ending(*s, 0);
}

TEST_F(Keyboard, ALongLineWrapsAndEscErasesItFromTheScreen) {
  auto s = start_dial();
  std::string digits;
  for (int i = 0; i < 90; ++i) digits.push_back(static_cast<char>('0' + i % 10));
  s->send_text(digits);
  ASSERT_TRUE(s->wait_until([&] { return s->row_text(11) == digits.substr(76); })) << s->screen_text();
  EXPECT_EQ(s->row_text(10), "ATDT" + digits.substr(0, 76));
  EXPECT_EQ(s->cursor_row(), 11);
  EXPECT_EQ(s->cursor_col(), 15);
  s->send_key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s->wait_until([&] { return s->row_text(11).empty() && s->row_text(10) == "ATDT"; })) << s->screen_text();
  EXPECT_EQ(s->cursor_row(), 10);
  EXPECT_EQ(s->cursor_col(), 5);
  s->send_text("42");
  ASSERT_TRUE(wait_for_line(*s, "42", 7));
  s->send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s->wait_for_row(11, "DIALING 42.."));
  s->send_char(' ');
  expect_clean_ending(*s, 0);
}

TEST_F(Keyboard, CtrlCPrintsTheBreakReportBehindTheTypedText) {
  auto s = start_dial();
  s->send_text("555");
  ASSERT_TRUE(wait_for_line(*s, "555", 8));
  s->send_key(VTERM_KEY_HOME);  // the report still starts at the end of the text
  ASSERT_TRUE(wait_for_line(*s, "555", 5));
  s->send_char('c', VTERM_MOD_CTRL);
  ASSERT_TRUE(s->wait_for_row(11, "Hit any key to return to system")) << s->screen_text();
  EXPECT_EQ(s->row_text(10), "ATDT555*Break*");
  EXPECT_FALSE(s->exited()) << "it waits for a key";
  press_until_exit(*s);
  expect_clean_ending(*s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n") << "no dial command";
}

TEST_F(Keyboard, TypedAheadNumberIsKeptAcrossTheModemCommands) {
  // Typed before the prompt, while the preparation commands run.
  PtySession s(setup({"-d"}));
  s.send_text("5550000");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  EXPECT_EQ(s.row_text(11), "DIALING 5550000..");
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5550000\r\n");
}

TEST_F(Keyboard, StandardInputFromAFileIsOneKeyPerByte) {
  dir.write("keys",
            "5\n5\x08"
            "6,7\r\"5,6\"\r");
  Launch run = setup({"-d"});
  run.stdin_path = dir.file("keys");
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_row(15, connection_row)) << s.screen_text();
  EXPECT_EQ(s.row_text(10), "ATDT56,7");
  EXPECT_EQ(s.row_text(11), "");
  EXPECT_EQ(s.row_text(12), "Redo from start");
  EXPECT_EQ(s.row_text(13), "\"5,6\"");
  EXPECT_EQ(s.row_text(14), "DIALING 5,6..");
  s.send_char(' ');  // the pause still watches the keyboard
  expect_clean_ending(s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5,6\r\n");
}

TEST_F(Keyboard, StandardInputEndingBeforeEnterIsInputPastEndOfFile) {
  dir.write("keys", "555");
  Launch run = setup({"-d"});
  run.stdin_path = dir.file("keys");
  PtySession s(run);
  ASSERT_TRUE(s.wait_exit()) << "no key is waited for after the report; screen:\n" << s.screen_text();
  EXPECT_EQ(s.exit_code(), 62);
  EXPECT_NE(s.screen_text().find("Input past end of file in module DIALFRAG at address "), std::string::npos)
      << s.screen_text();
  expect_sane_terminal(s);
}

TEST_F(Keyboard, StandardOutputInAPipeGetsTheLineAtEnter) {
  Launch run = setup({"-d"});
  run.stdout_pipe = true;
  PtySession s(run);
  // The screen shows the typed line where the screen's print position is.
  s.send_text("555");
  ASSERT_TRUE(s.wait_for_row(10, "555")) << s.screen_text();
  EXPECT_EQ(s.stdout_bytes().find("555"), std::string::npos) << "not before Enter";
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_until([&] { return s.stdout_bytes().find(connection_row) != std::string::npos; }));
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_NE(s.stdout_bytes().find("ATDT555\r\nDIALING 555..\r\n"), std::string::npos) << s.stdout_bytes();
}

// Standard input is a pipe that stays open and silent: the terminal's
// keyboard is not the program's, so its signal keys keep their signals.
class StdinAPipe : public Keyboard {
 protected:
  StdinAPipe() {
    EXPECT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    writer = open(dir.file("pipe").c_str(), O_RDWR | O_CLOEXEC);  // held open: no end of input
    EXPECT_GE(writer, 0);
  }
  ~StdinAPipe() override { close(writer); }
  std::unique_ptr<PtySession> start_dial_reading_the_pipe() const {
    auto run = setup({"-d"});
    run.stdin_path = dir.file("pipe");
    auto s = std::make_unique<PtySession>(run);
    EXPECT_TRUE(s->wait_for_row(10, "ATDT")) << s->screen_text();
    termios mode = s->mode_now();
    EXPECT_TRUE(mode.c_lflag & ISIG);
    EXPECT_FALSE(mode.c_lflag & (ECHO | ICANON));
    return s;
  }
  int writer = -1;
};

struct SignalKey {
  const char* name;
  char byte;
  int sig;
};
void PrintTo(const SignalKey& k, std::ostream* out) { *out << k.name; }

class SignalKeyWithStdinAPipe : public StdinAPipe, public ::testing::WithParamInterface<SignalKey> {};

TEST_P(SignalKeyWithStdinAPipe, EndsTheProgramByItsSignal) {
  auto s = start_dial_reading_the_pipe();
  s->send_bytes(std::string(1, GetParam().byte));
  ASSERT_TRUE(s->wait_exit(scaled_timeout(Millis(5000)))) << "the key did nothing; screen:\n" << s->screen_text();
  EXPECT_EQ(s->exit_code(), 128 + GetParam().sig);
  expect_sane_terminal(*s);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\n");
}

INSTANTIATE_TEST_SUITE_P(Keyboard, SignalKeyWithStdinAPipe,
                         ::testing::Values(SignalKey{"CtrlC", '\x03', SIGINT},
                                           SignalKey{"CtrlBackslash", '\x1c', SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z stops the program with the terminal put back; once continued, it
// reads the number from the pipe as before.
TEST_F(StdinAPipe, CtrlZStopsTheProgramAndTheWaitGoesOn) {
  auto s = start_dial_reading_the_pipe();
  s->send_bytes("\x1a");
  ASSERT_TRUE(s->wait_stopped()) << s->screen_text();
  EXPECT_EQ(s->stty_now(), s->stty_before());
  ASSERT_EQ(kill(s->pid(), SIGCONT), 0);
  ASSERT_TRUE(s->wait_until([&] { return !(s->mode_now().c_lflag & ICANON); })) << "the run's mode again";
  ASSERT_EQ(write(writer, "5551234\r", 8), 8);
  ASSERT_TRUE(s->wait_for_row(12, connection_row)) << s->screen_text();
  EXPECT_EQ(s->row_text(11), "DIALING 5551234..");
  s->send_char(' ');  // ends the pause
  expect_clean_ending(*s, 0);
  EXPECT_EQ(transcript(), "ATZ\r\n57600\r\nATDT5551234\r\n");
}

}  // namespace
