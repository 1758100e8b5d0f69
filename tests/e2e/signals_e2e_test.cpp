// Signals and the terminal's answers, as a shell and its user meet them: a
// signal that ends or stops the program never leaves the terminal's answer
// to the start's question as typed input for the shell, a pipeline that
// reads the terminal is asked nothing, and a signal the parent left ignored
// stays ignored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_checks.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"
#include "support/serial_pty.h"
#include "support/temp_dir.h"

namespace dialfrag::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kQuery = "\x1b[?u\x1b[c";
const std::string kCursorQuery = "\x1b[6n";

bool raw_mode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }

bool at_number_prompt(const PtySession& s) { return s.row_text(10) == "ATDT" && s.cursor_visible(); }

class Signals : public ::testing::Test {
 protected:
  Signals() { dir.write("MODEM.INI", example_settings); }

  TempDir dir;
};

// Where the program is when the signal comes: at the number prompt, or in
// the second's spacing between two commands to a modem line.
enum class Place { prompt, spacing };

struct SignalCase {
  Place place;
  int sig;
};

std::string case_name(const ::testing::TestParamInfo<SignalCase>& info) {
  return std::string(info.param.place == Place::prompt ? "Prompt" : "Spacing") + sigabbrev_np(info.param.sig);
}

class LateAnswer : public Signals, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // A terminal that answers the start's question half a second late; COM1 is
  // a pseudo-terminal (a modem line, so that commands are spaced) or a file.
  std::unique_ptr<PtySession> start(Place place) {
    Launch run = launch_in(dir, {"-d"}, place == Place::spacing ? port.slave_path() : dir.file("com1.txt"));
    run.answer_delay = Millis(500);
    auto s = std::make_unique<PtySession>(run);
    s->watch(port);
    bool there = place == Place::prompt ? s->wait_until([&] { return at_number_prompt(*s); })
                                        : s->wait_until([&] { return port.received() == "ATZ\r\n"; });
    EXPECT_TRUE(there) << s->screen_text();
    EXPECT_NE(s->output().find(kQuery), std::string::npos);
    return s;
  }

  SerialPty port;
};

TEST_P(LateAnswer, NeverReachesTheShellAfterASignalEndsTheProgram) {
  auto s = start(GetParam().place);
  ASSERT_EQ(kill(s->pid(), GetParam().sig), 0);
  expect_clean_ending(*s, 128 + GetParam().sig);
  EXPECT_EQ(s->input_left(), "") << "left for the shell";
}

INSTANTIATE_TEST_SUITE_P(Signals, LateAnswer,
                         ::testing::Values(SignalCase{Place::prompt, SIGTERM}, SignalCase{Place::prompt, SIGINT},
                                           SignalCase{Place::prompt, SIGHUP}, SignalCase{Place::prompt, SIGQUIT},
                                           SignalCase{Place::spacing, SIGTERM}, SignalCase{Place::spacing, SIGINT},
                                           SignalCase{Place::spacing, SIGHUP}, SignalCase{Place::spacing, SIGQUIT}),
                         case_name);

// A second signal while the first one's ending waits for the answer ends the
// program at once, from its handler, which still takes the answer first. A
// key sequence typed meanwhile (Esc [ @) and a letter after it are no answer.
TEST_F(Signals, ASecondSignalTakesTheAnswerPastATypedSequence) {
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.answer_delay = Millis(800);
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  ASSERT_NE(s.output().find(kQuery), std::string::npos);
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(Millis(50));  // its ending now waits for the answer
  ASSERT_EQ(kill(s.pid(), SIGHUP), 0);
  std::this_thread::sleep_for(Millis(50));
  s.send_bytes("\x1b[@c");
  expect_clean_ending(s, 128 + SIGHUP);
  EXPECT_EQ(s.input_left(), "") << "left for the shell";
}

class LateAnswerAtAStop : public LateAnswer {};

// A stop takes the answer before it stops: the shell, which has the terminal
// while the program is stopped, finds nothing in its input, and the
// terminal's own mode. After the continue the run goes on.
TEST_P(LateAnswerAtAStop, IsTakenBeforeTheProgramStops) {
  auto s = start(GetParam().place);
  ASSERT_EQ(kill(s->pid(), SIGTSTP), 0);
  ASSERT_TRUE(s->wait_stopped()) << "not stopped";
  s->wait_quiet(Millis(800));  // the answer is due by now
  EXPECT_EQ(s->input_queued(), 0) << "left for the shell";
  EXPECT_EQ(s->stty_now(), s->stty_before());
  EXPECT_TRUE(s->cursor_visible());
  ASSERT_EQ(kill(s->pid(), SIGCONT), 0);
  // The run's mode is back at once, not at the end of the wait it was in: a
  // key typed now is not echoed, and it waits for the prompt.
  EXPECT_TRUE(s->wait_until([&] { return raw_mode(s->mode_now()); }, scaled_timeout(Millis(200))))
      << "the terminal stays in its own mode after the continue";
  s->send_char('#');
  ASSERT_TRUE(s->wait_until([&] { return s->row_text(10) == "ATDT#"; })) << s->screen_text();
  EXPECT_EQ(std::count(s->output().begin(), s->output().end(), '#'), 1) << "echoed by the terminal";
  s->send_char('\x03');  // the break, and its key wait
  ASSERT_TRUE(s->wait_for_text("*Break*")) << s->screen_text();
  press_until_exit(*s);
  expect_clean_ending(*s, 0);
  EXPECT_EQ(s->input_left(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LateAnswerAtAStop,
                         ::testing::Values(SignalCase{Place::prompt, SIGTSTP}, SignalCase{Place::spacing, SIGTSTP}),
                         case_name);

// Standard input is a pipe: another program may be reading the terminal
// (cat | dialfrag -d), and would take answers for keys. The terminal is asked
// nothing, not even after an interpreter has run.
TEST_F(Signals, APipelineIsAskedNothing) {
  for (bool interpreter : {false, true}) {
    SCOPED_TRACE(interpreter ? "with an interpreter" : "built-in");
    Launch run = launch_in(dir, {"-a"}, dir.file("com1.txt"));
    run.prefix = {"/bin/sh", "-c", "printf 'x' | \"$0\" \"$@\""};
    if (interpreter) run.env.push_back("COMSPEC=" + dir.write_script("rec.sh", "printf '%s\\n' \"$2\" >> lines\n"));
    PtySession s(run);
    expect_clean_ending(s, 0);
    for (const std::string& question : {kQuery, kCursorQuery})
      EXPECT_EQ(s.output().find(question), std::string::npos) << "asked the terminal";
    EXPECT_EQ(s.input_left(), "");
  }
}

// Once an interpreter has run and ended, the terminal is the program's again:
// a stop from outside puts the terminal back before the program stops, as
// when no child ever ran, and the continue brings the run's mode back.
TEST_F(Signals, AStopAfterAnInterpreterRanPutsTheTerminalBack) {
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.env.push_back("COMSPEC=" + dir.write_script("rec.sh", "printf '%s\\n' \"$2\" >> \"$(dirname \"$0\")/lines\"\n"));
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  ASSERT_EQ(dir.read("lines"), "ECHO ATZ>COM1\nECHO 57600>COM1\n");
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << "not stopped";
  EXPECT_EQ(s.stty_now(), s.stty_before()) << "stopped with the terminal in the run's mode";
  EXPECT_TRUE(s.cursor_visible());
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  EXPECT_TRUE(s.wait_until([&] { return raw_mode(s.mode_now()); })) << "the run's mode is not back";
  s.send_text("555");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT555"; })) << s.screen_text();
  s.send_char('\x03');
  ASSERT_TRUE(s.wait_for_text("*Break*")) << s.screen_text();
  press_until_exit(s);
  expect_clean_ending(s, 0);
}

// What the user types while an interpreter has the terminal, in its own
// mode, is kept: the Enter that ends the number dials it once the
// interpreter has ended, though the terminal's mode made it a line feed.
// On a terminal that answers the program's questions, on one that answers
// nothing, and on one that cannot be drawn on (nothing is written to it).
struct EnterCase {
  const char* name;
  bool answers;
  const char* term;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterWhileAnInterpreterRan : public Signals, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterWhileAnInterpreterRan, EndsTheNumber) {
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.answer_queries = GetParam().answers;
  std::replace(run.env.begin(), run.env.end(), std::string("TERM=xterm-256color"), std::string(GetParam().term));
  run.env.push_back("COMSPEC=" +
                    dir.write_script("rec.sh",
                                     "cd \"$(dirname \"$0\")\"\n"
                                     "printf '%s\\n' \"$2\" >> lines\n"
                                     "case \"$2\" in *57600*) while [ ! -e go ]; do sleep 0.02; done ;; esac\n"));
  PtySession s(run);
  // The interpreter writes nothing to the terminal: its steps are looked for.
  auto soon = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) s.wait_until(done, Millis(20));
    return done();
  };
  ASSERT_TRUE(soon([&] {
    return dir.exists("lines") && dir.read("lines").find("57600") != std::string::npos &&
           s.stty_now() == s.stty_before();
  })) << "the interpreter never had the terminal";
  s.send_text("555\r");
  ASSERT_TRUE(s.wait_for_text("555")) << "not echoed in the terminal's own mode";
  dir.write("go", "");
  ASSERT_TRUE(soon([&] { return dir.read("lines").find("ATDT") != std::string::npos; })) << s.screen_text();
  EXPECT_EQ(dir.read("lines"), "ECHO ATZ>COM1\nECHO 57600>COM1\nECHO ATDT555>COM1\n");
  ASSERT_TRUE(s.wait_for_text(connection_row)) << s.screen_text();
  s.send_char(' ');
  expect_clean_ending(s, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EnterWhileAnInterpreterRan,
                         ::testing::Values(EnterCase{"Answering", true, "TERM=xterm-256color"},
                                           EnterCase{"Silent", false, "TERM=xterm-256color"},
                                           EnterCase{"Dumb", true, "TERM=dumb"}),
                         [](const auto& info) { return std::string(info.param.name); });

// nohup, a background job or a service manager leaves a signal ignored; it
// stays so, and the run goes on to dial.
class IgnoredSignal : public Signals, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredSignal, StaysIgnored) {
  int sig = GetParam();
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.prefix = {"/bin/sh", "-c", std::string("trap '' ") + sigabbrev_np(sig) + "; exec \"$0\" \"$@\""};
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  ASSERT_EQ(kill(s.pid(), sig), 0);
  EXPECT_FALSE(s.wait_exit(Millis(300))) << "ended by an ignored signal";
  s.send_text("555");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  s.send_char(' ');
  expect_clean_ending(s, 0);
  EXPECT_EQ(dir.read("com1.txt"), "ATZ\r\n57600\r\nATDT555\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace dialfrag::test
