// The program under pressure, as a user meets it: another program reading
// the terminal while standard input is a pipe, a modem line that never stops
// sending, a storm of stops and continues, and a second signal while the
// terminal's answer is late. No key is lost, no wait is late, and nothing is
// left for the shell.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/e2e_checks.h"
#include "support/line_flood.h"
#include "support/pty_harness.h"
#include "support/pty_modem.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"

namespace dialfrag::test {
namespace {

using Clock = std::chrono::steady_clock;

bool raw_mode(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }

bool at_number_prompt(const PtySession& s) { return s.row_text(10) == "ATDT" && s.cursor_visible(); }

// Lets the session take the program's output for a while.
void let_run(PtySession& s, Millis how_long) {
  s.wait_until([] { return false; }, how_long);
}

// The state letter of /proc/PID/stat: 'T' for a stopped process.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// The command line the modem took that begins with `prefix`, or "".
std::string command_beginning(FakeModem& modem, std::string_view prefix) {
  for (const FakeModem::Command& command : modem.commands())
    if (command.text.starts_with(prefix)) return command.text;
  return "";
}

class Pressure : public ::testing::Test {
 protected:
  Pressure() { dir.write("MODEM.INI", example_settings); }

  TempDir dir;
};

// Another program reads the terminal and feeds the program's standard input
// (cat | dialfrag -d). The terminal is its own: the program reads it in no
// wait (not in the spacing between commands to a modem line, not in the
// pause), so every key typed reaches the number through that program.
struct PipelineCase {
  const char* name;
  const char* pipeline;  // run by /bin/sh -c with the binary and its arguments
  bool paced;            // keys typed one by one across the spacing waits
};

class Pipeline : public Pressure, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(Pipeline, EveryKeyReachesTheNumber) {
  FakeModem modem;
  Launch run = launch_in(dir, {"-d"}, modem.port_path());
  run.prefix = {"/bin/sh", "-c", GetParam().pipeline};
  PtySession s(run);
  // The terminal is in the run's mode once the banner is drawn.
  ASSERT_TRUE(s.wait_for_row(1, title_row)) << s.screen_text();
  for (char key : std::string("5551234")) {
    s.send_char(static_cast<unsigned char>(key));
    if (GetParam().paced) let_run(s, Millis(150));
  }
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row, scaled_timeout(Millis(10000))))
      << "no dial (keys lost, or the program hangs); screen:\n"
      << s.screen_text();
  ASSERT_TRUE(s.wait_for_row(12, "", scaled_timeout(Millis(10000)))) << "no final clear";
  // cat, now reading the terminal in its own mode, takes a line and finds
  // its reader gone.
  for (int attempt = 0; attempt < 20 && GetParam().paced && !s.exited(); ++attempt) {
    s.send_bytes("\r");
    s.wait_exit(Millis(500));
  }
  expect_clean_ending(s, 0);
  modem.finish();
  EXPECT_EQ(command_beginning(modem, "ATDT"), "ATDT5551234");
}

INSTANTIATE_TEST_SUITE_P(Pressure, Pipeline,
                         ::testing::Values(
                             // Reads the terminal only once the preparation is over.
                             PipelineCase{"LateReader", "{ sleep 1.5; head -c 8; } | \"$0\" \"$@\"", false},
                             PipelineCase{"Cat", "cat | \"$0\" \"$@\"", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line is read after the keyboard and the deadline, a block at a time:
// Enter dials at once and the pause ends on time (the bounds here are
// generous; bench/run has the real figures).
TEST_F(Pressure, AFloodFromTheModemDelaysNeitherTheDialNorThePause) {
  FakeModem modem;
  PtySession s(launch_in(dir, {"-d"}, modem.port_path()));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  // The far end sends RING lines as fast as the line takes them, through the
  // dial and the pause.
  LineFlood flood(modem.line().master_fd(), "RING\r\n");
  ASSERT_TRUE(s.wait_for_row(25, "COM1: RING")) << s.screen_text();
  let_run(s, Millis(1100));  // past the second's spacing after the last command
  s.send_text("5551234");
  s.send_key(VTERM_KEY_ENTER);
  Clock::time_point enter = Clock::now();
  ASSERT_TRUE(s.wait_for_row(12, connection_row, scaled_timeout(Millis(3000))))
      << "Enter not taken under the flood; screen:\n"
      << s.screen_text();
  ASSERT_TRUE(s.wait_exit(scaled_timeout(Millis(12000)))) << "the pause did not end; screen:\n" << s.screen_text();
  Clock::time_point ended = Clock::now();
  EXPECT_EQ(s.exit_code(), 0);
  expect_sane_terminal(s);
  modem.finish(Millis(0));
  Clock::time_point dialled{};
  for (const FakeModem::Command& command : modem.commands())
    if (command.text.starts_with("ATDT")) dialled = command.at;
  ASSERT_NE(dialled, Clock::time_point{}) << "no dial command on the line";
  EXPECT_LT(dialled - enter, scaled_timeout(Millis(1000))) << "the dial command went out late";
  EXPECT_LT(ended - dialled, Millis(5000) + scaled_timeout(Millis(1500))) << "the pause ended late";
}

// A lone Esc is a key of its own once its moment has passed, flood or no
// flood: it erases what was typed at the number prompt, and the digits after
// it are no Alt combination.
TEST_F(Pressure, AFloodFromTheModemDelaysNoLoneEscape) {
  FakeModem modem;
  PtySession s(launch_in(dir, {"-d"}, modem.port_path()));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  LineFlood flood(modem.line().master_fd(), "RING\r\n");
  ASSERT_TRUE(s.wait_for_row(25, "COM1: RING")) << s.screen_text();
  let_run(s, Millis(1100));  // past the second's spacing after the last command
  s.send_text("999");
  ASSERT_TRUE(s.wait_for_row(10, "ATDT999")) << s.screen_text();
  s.send_key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_row(10, "ATDT", scaled_timeout(Millis(1000)))) << "Esc not taken under the flood; screen:\n"
                                                                        << s.screen_text();
  s.send_text("555");
  s.send_key(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_row(12, connection_row, scaled_timeout(Millis(3000)))) << s.screen_text();
  ASSERT_TRUE(s.wait_exit(scaled_timeout(Millis(12000)))) << s.screen_text();
  EXPECT_EQ(s.exit_code(), 0);
  modem.finish(Millis(0));
  std::string dialled;
  for (const FakeModem::Command& command : modem.commands())
    if (command.text.starts_with("ATDT")) dialled = command.text;
  EXPECT_EQ(dialled, "ATDT555");
}

// Stops and continues as fast as they can be sent: the last one is a
// continue, so the program runs, in its own mode, and dials.
TEST_F(Pressure, AStormOfStopsAndContinuesLeavesItRunning) {
  PtySession s(launch_in(dir, {"-d"}, dir.file("com1.txt")));
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  for (int pair = 1; pair <= 2000; ++pair) {
    ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
    ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
    if (pair % 100 == 0) let_run(s, Millis(1));  // what it draws meanwhile is taken
  }
  s.wait_quiet(Millis(300));
  ASSERT_NE(process_state(s.pid()), 'T') << "left stopped after a continue";
  EXPECT_TRUE(s.wait_until([&] { return raw_mode(s.mode_now()); }, scaled_timeout(Millis(1000))))
      << "the terminal is left in its own mode";
  ASSERT_TRUE(dial_through(s, "555"));
  expect_clean_ending(s, 0);
  EXPECT_EQ(dir.read("com1.txt"), "ATZ\r\n57600\r\nATDT555\r\n");
}

// A continue that comes while a stop is still being carried out (the stop
// waits for the terminal's late answer first) means the program runs on.
TEST_F(Pressure, AContinueDuringAStopIsNotLost) {
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.answer_delay = Millis(500);
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  let_run(s, Millis(100));
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  s.wait_quiet(Millis(800), scaled_timeout(Millis(3000)));  // the answer has come, and the stop is over
  ASSERT_NE(process_state(s.pid()), 'T') << "left stopped after a continue";
  EXPECT_TRUE(s.wait_until([&] { return raw_mode(s.mode_now()); }, scaled_timeout(Millis(1000))))
      << "the terminal is left in its own mode";
  ASSERT_TRUE(dial_through(s, "555"));
  expect_clean_ending(s, 0);
}

// A second signal ends the program from its handler while the answer to the
// start's question is still on its way: the handler waits for it (as long
// as the ending would) and discards it, so the shell gets nothing.
TEST_F(Pressure, ASecondSignalDropsALateAnswer) {
  Launch run = launch_in(dir, {"-d"}, dir.file("com1.txt"));
  run.answer_delay = Millis(800);
  PtySession s(run);
  ASSERT_TRUE(s.wait_until([&] { return at_number_prompt(s); })) << s.screen_text();
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  let_run(s, Millis(300));
  ASSERT_FALSE(s.exited()) << "the ending did not wait for the answer";
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  expect_clean_ending(s, 128 + SIGTERM);
  EXPECT_EQ(s.input_left(), "") << "left for the shell";
}

}  // namespace
}  // namespace dialfrag::test
