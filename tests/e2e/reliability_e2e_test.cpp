// The program under conditions it does not choose: signals at every kind of
// wait, a closed standard output, serial ports that cannot take the bytes,
// terminals that are small, resized, silent or not in a UTF-8 locale. Each
// run ends in bounded time with the terminal's mode exactly as it was found,
// the cursor visible and the keyboard protocol off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

const std::string kModemIni = "1\r\nNO\r\nATZ\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n";
const std::string kBanner = "dialfrag(modem deathmatch driver)alpha v1a.";
const std::string kStatus = "  dialfrag alpha v1a  [client]   ATZ  57600  COMPORT 1  ZYXEL 14.4 FAX/MODEM";
const std::string kAnswerPrompt = "PRESS ENTER TO ANSWER THE PHONE(esc QUITS).";
const std::string kConnection = "CONNECTION ALMOST COMPLETE, QUITING.";
const std::string kHitAnyKey = "Hit any key to return to system";
const std::string kUsageDial = " -d  \u2219 (dial, establish connection & enter quake chat)";

// What the terminal is told at every ending: colours, cursor shape, cursor shown.
const std::string kSaneTail = "\x1b[0m\x1b[0 q\x1b[?25h";
const std::string kKittyPop = "\x1b[<u";
// The keyboard protocol's answer to its query, then the fence's.
const std::string kKittyAnswer = "\x1b[?0u";
const std::string kFenceAnswer = "\x1b[?62;22c";

// A mode unlike the pty's default, so that "put back" cannot mean "reset".
void unusual_mode(termios& mode) {
  mode.c_cc[VERASE] = 0x08;
  mode.c_cc[VMIN] = 3;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHOK);
  mode.c_iflag |= IXANY;
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
}

bool raw_mode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

class Reliability : public ::testing::Test {
 protected:
  Reliability() { dir.write("MODEM.INI", kModemIni); }

  RunSpec spec(std::vector<std::string> args) const {
    RunSpec s;
    s.args = std::move(args);
    s.cwd = dir.path();
    s.env.push_back("DIALFRAG_COM1=" + dir.file("com1.txt"));
    s.adjust_mode = unusual_mode;
    return s;
  }
  std::string transcript() const { return dir.read("com1.txt"); }
  // An interpreter script in the scratch directory.
  std::string script(const std::string& name, const std::string& body) const {
    dir.write(name, "#!/bin/sh\n" + body);
    EXPECT_EQ(chmod(dir.file(name).c_str(), 0755), 0);
    return dir.file(name);
  }

  ScratchDir dir;
};

// The terminal as it was found, the cursor visible, nothing left of the
// alternate screen.
void expect_sane_terminal(const PtySession& s) {
  EXPECT_EQ(s.stty_after(), s.stty_before());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.output().find("\x1b[?1049h"), std::string::npos);
}

void expect_clean_ending(PtySession& s, int code) {
  ASSERT_TRUE(s.wait_exit()) << "the program did not end; screen:\n" << s.screen_text();
  EXPECT_EQ(s.exit_code(), code) << s.screen_text();
  expect_sane_terminal(s);
}

// The report's key wait drops keys typed during its short delay.
void press_until_exit(PtySession& s) {
  for (int attempt = 0; attempt < 20 && !s.exited(); ++attempt) {
    s.send_char('x');
    if (s.wait_exit(Millis(1000))) return;
  }
}

// ---- signals

// Where the program is when the signal comes.
enum class Place { number_prompt, pause, answer_loop, report_key_wait, interpreter };

struct SignalCase {
  Place place;
  int sig;
  std::string name;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndSignal : public Reliability, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Starts the program and brings it to the place; false if it never got there.
  std::unique_ptr<PtySession> bring_to(Place place, int sig) {
    RunSpec run = spec({place == Place::answer_loop ? "-a" : "-d"});
    if (place == Place::report_key_wait) std::remove(dir.file("MODEM.INI").c_str());
    if (place == Place::interpreter) {
      // The child puts the terminal in a mode of its own. It ignores
      // hang-ups, so that only a signal passed on to it by the program ends
      // it (the harness hangs up the terminal when the program, its session
      // leader, ends).
      std::string ignore = sig == SIGHUP ? "" : "trap '' HUP\n";
      run.env.push_back("COMSPEC=" + script("wait.sh", ignore +
                                                           "stty raw -echo\n"
                                                           "printf 'interpreter running'\n"
                                                           "exec sleep 100\n"));
    }
    auto s = std::make_unique<PtySession>(run);
    bool there = false;
    switch (place) {
      case Place::number_prompt:
        there = s->wait_until([&] { return s->row_text(10) == "ATDT" && s->cursor_visible(); });
        break;
      case Place::pause:
        there = s->wait_until([&] { return s->row_text(10) == "ATDT" && s->cursor_visible(); });
        s->send_text("5551234");
        s->send_key(VTERM_KEY_ENTER);
        there = there && s->wait_for_row(12, kConnection);
        break;
      case Place::answer_loop:
        there = s->wait_for_row(10, kAnswerPrompt);
        break;
      case Place::report_key_wait:
        there = s->wait_for_text(kHitAnyKey);
        break;
      case Place::interpreter:
        there = s->wait_for_text("interpreter running");
        break;
    }
    EXPECT_TRUE(there) << s->screen_text();
    return s;
  }
};

TEST_P(EndSignal, PutsTheTerminalBackAndEndsTheProgram) {
  const SignalCase& c = GetParam();
  auto s = bring_to(c.place, c.sig);
  if (c.place == Place::interpreter) {
    EXPECT_NE(s->stty_now(), s->stty_before()) << "the interpreter has the terminal in its own mode";
  } else {
    EXPECT_TRUE(raw_mode(s->mode_now()));
  }
  size_t seen = s->output().size();
  ASSERT_EQ(kill(s->pid(), c.sig), 0);
  ASSERT_TRUE(s->wait_exit()) << "still running after the signal; screen:\n" << s->screen_text();
  EXPECT_EQ(s->exit_code(), 128 + c.sig) << "ended by the signal";
  expect_sane_terminal(*s);
  EXPECT_NE(s->output().find(kSaneTail, seen), std::string::npos) << "cursor and colours put back";
  std::string sent = c.place == Place::pause ? "ATZ\r\n57600\r\nATDT5551234\r\n" : "ATZ\r\n57600\r\n";
  if (c.place == Place::report_key_wait || c.place == Place::interpreter) sent = "";
  EXPECT_EQ(transcript(), sent);
}

std::vector<SignalCase> signal_cases() {
  struct {
    Place place;
    const char* name;
  } places[] = {{Place::number_prompt, "NumberPrompt"},
                {Place::pause, "Pause"},
                {Place::answer_loop, "AnswerLoop"},
                {Place::report_key_wait, "ReportKeyWait"},
                {Place::interpreter, "Interpreter"}};
  struct {
    int sig;
    const char* name;
  } signals[] = {{SIGTERM, "Term"}, {SIGHUP, "Hup"}, {SIGINT, "Int"}};
  std::vector<SignalCase> cases;
  for (const auto& p : places)
    for (const auto& g : signals) cases.push_back({p.place, g.sig, std::string(p.name) + g.name});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Reliability, EndSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) { return info.param.name; });

// Ctrl-C typed while an interpreter runs is the interpreter's: it ends, and
// the program goes on.
TEST_F(Reliability, CtrlCTypedDuringTheInterpreterEndsOnlyTheInterpreter) {
  RunSpec run = spec({"-a"});
  run.env.push_back("COMSPEC=" + script("wait.sh", "printf 'interpreter running\\r\\n'\nexec sleep 100\n"));
  PtySession s(run);
  auto runs = [&] {
    std::string screen = s.screen_text();
    int n = 0;
    for (size_t at = screen.find("running"); at != std::string::npos; at = screen.find("running", at + 1)) ++n;
    return n;
  };
  for (int command = 1; command <= 2; ++command) {
    ASSERT_TRUE(s.wait_until([&] { return runs() == command; })) << s.screen_text();
    s.send_bytes("\x03");  // the terminal is in its own mode: this is SIGINT
  }
  ASSERT_TRUE(s.wait_for_row(10, kAnswerPrompt)) << s.screen_text();
  EXPECT_TRUE(raw_mode(s.mode_now()));
  s.send_key(VTERM_KEY_ESCAPE);
  expect_clean_ending(s, 0);
}

// The keyboard protocol, once pushed, is popped by a signal as by an ending.
class KittyTerminal : public Reliability, public ::testing::WithParamInterface<int> {};

TEST_P(KittyTerminal, ProtocolIsPoppedWhenASignalEndsTheProgram) {
  RunSpec run = spec({"-d"});
  run.answer_queries = false;  // this test answers as a terminal with the protocol
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[?u\x1b[c") != std::string::npos; }));
  s.send_bytes(kKittyAnswer + kFenceAnswer);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[>") != std::string::npos; })) << "protocol not pushed";
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  size_t seen = s.output().size();
  ASSERT_EQ(kill(s.pid(), GetParam()), 0);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_code(), 128 + GetParam());
  expect_sane_terminal(s);
  EXPECT_NE(s.output().find(kKittyPop + kSaneTail, seen), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reliability, KittyTerminal, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

}  // namespace
