// The frame and the dispatch, run in-process: the option table, the banner and
// usage rows, the notices, the report rows and the exit codes, and the
// endings of single steps as the frame carries them out.
#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "driver/program.h"
#include "settings/settings_file.h"
#include "support/console_test.h"
#include "support/fake_host.h"
#include "support/program_frame.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"
#include "support/terminal_bytes.h"

namespace dialfrag {
namespace {

using test::chat_notice;
using test::config_notice;
using test::FakeHost;
using test::screen_text;
using test::terminal_notice;
using test::title_row;
using test::usage_rows;
using test::WorkingDir;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { fake.use_real_directory(); }
  int run(std::vector<std::string> args) { return test::run_in_process(fake, last, args); }
  FakeHost fake;
  WorkingDir dir;
  Program last;
  const Console& console = last.console;
};

TEST_F(ProgramTest, AnythingElseGivesTheBannerAndUsage) {
  dir.write("MODEM.INI", test::example_settings);
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"-x"}, {}, {"-d "}, {"-d", "5551234"}, {"\t-d"}, {"/d"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(screen_text(console, 1), title_row);
    for (int row = 2; row <= 5; ++row) {
      EXPECT_FALSE(screen_text(console, row).empty()) << "row " << row;
      EXPECT_LT(screen_text(console, row).size(), 80u) << "row " << row;
    }
    EXPECT_EQ(screen_text(console, 6), "");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen_text(console, 7 + i), usage_rows[i]) << "row " << 7 + i;
    EXPECT_EQ(console.row, 17);
    EXPECT_EQ(console.col, 1);
  }
}

TEST_F(ProgramTest, NoticesAndTheirRows) {
  dir.write("MODEM.INI", test::example_settings);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;
  } cases[] = {
      {{"-qc"}, chat_notice},
      {{"-QC"}, chat_notice},
      {{"   -T"}, terminal_notice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(c.args), 0);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(screen_text(console, 1 + int(i)), c.rows[i]) << "row " << 1 + i;
    EXPECT_EQ(screen_text(console, 3), "");
    EXPECT_EQ(console.row, 4);
  }
}

TEST_F(ProgramTest, ConfigNoticeFromTheOptionAndFromAnUneditedFile) {
  struct Case {
    std::string settings;
    std::vector<std::string> args;
  } cases[] = {
      {std::string(test::example_settings), {"-c"}},
      {"change\r\n", {"-x"}},
      {"CHANGE\r\n", {"-d"}},
      {"\r\nNO\r\n", {"-t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " with " + ::testing::PrintToString(c.settings));
    dir.write("MODEM.INI", c.settings);
    EXPECT_EQ(run(c.args), 0);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(screen_text(console, 1 + i), config_notice[i]) << "row " << 1 + i;
    EXPECT_EQ(console.row, 22);
    EXPECT_EQ(console.col, 1);
  }
}

TEST_F(ProgramTest, MissingSettingsFileReportsOnRows2And4AndWaitsForAKey) {
  fake.type("x", 500'000'000);
  EXPECT_EQ(run({"-x"}), 53);
  EXPECT_EQ(screen_text(console, 1), "");
  std::string report = screen_text(console, 2);
  ASSERT_EQ(report.size(), std::string("File not found in module DIALFRAG at address 0000:0000").size()) << report;
  EXPECT_EQ(report.substr(0, 45), "File not found in module DIALFRAG at address ");
  EXPECT_EQ(report.find_first_not_of("0123456789ABCDEF:", 45), std::string::npos);
  EXPECT_EQ(report[49], ':');
  EXPECT_EQ(screen_text(console, 3), "");
  EXPECT_EQ(screen_text(console, 4), "Hit any key to return to system");
  EXPECT_TRUE(fake.terminal_in.empty());  // the key was taken
  EXPECT_FALSE(fake.raw);                 // the terminal's mode is back
}

TEST_F(ProgramTest, RedirectedOutputGetsTheExactBytes) {
  dir.write("MODEM.INI", test::example_settings);
  fake.stdout_console = false;
  EXPECT_EQ(run({"-x"}), 0);
  std::string title = title_row + "\r\n";
  EXPECT_EQ(fake.stdout_out.substr(0, title.size()), title);
  EXPECT_EQ(screen_text(console, 1), "");  // the screen itself was only cleared
  std::string tail;
  for (const std::string& row : usage_rows) tail += row + "\r\n";
  ASSERT_GE(fake.stdout_out.size(), tail.size());
  EXPECT_EQ(fake.stdout_out.substr(fake.stdout_out.size() - tail.size()), tail);
  // Six banner lines and ten usage lines, nothing else.
  int line_ends = 0;
  for (std::size_t i = 0; i + 1 < fake.stdout_out.size(); ++i)
    if (fake.stdout_out[i] == '\r' && fake.stdout_out[i + 1] == '\n') ++line_ends;
  EXPECT_EQ(line_ends, 16);
}

TEST_F(ProgramTest, RedirectedReportDoesNotWait) {
  fake.stdout_console = false;
  EXPECT_EQ(run({"-d"}), 53);
  EXPECT_EQ(fake.stdout_out.substr(0, 47), "\r\nFile not found in module DIALFRAG at address ");
  EXPECT_EQ(fake.stdout_out.size(), 47u + 9u + 2u);
  EXPECT_EQ(fake.stdout_out.substr(fake.stdout_out.size() - 2), "\r\n");
}

// --- The ending of a step, carried out as the frame does it ------------------

constexpr Nanos ms = 1'000'000;

// A fresh console at the number prompt, as the dial session leaves it.
class StepEndingTest : public test::FakeHostTest {
 protected:
  void SetUp() override {
    configure_host();
    at_the_prompt();
  }
  void at_the_prompt() {
    restart_console();
    fake.type(test::keys::fence_answer);
    clear_screen(console);
    move_cursor(console, 10, 1);
    print_text(console, "ATDT");
  }
  template <class Step>
  int exit_of(Step&& step) {
    return test::exit_of(console, file, std::forward<Step>(step));
  }
};

// The break report begins where the line input left the system's cursor, at
// the end of the typed text; the key wait that follows takes a key.
TEST_F(StepEndingTest, BreakAtTheNumberPromptIsReportedBehindTheText) {
  using namespace test::keys;
  struct Case {
    const char* name;
    std::string typed;              // one at a time
    std::vector<std::string> keys;  // then these
    std::vector<std::string> rows;  // from row 10
  } cases[] = {
      {"ctrl_c", "555", {home, "\x03"}, {"ATDT555*Break*", "Hit any key to return to system"}},
      {"ctrl_break", "555", {home, ctrl_break}, {"ATDT555*Break*", "Hit any key to return to system"}},
      {"after_a_full_row",
       std::string(76, 'b'),
       {"\x03"},
       {"ATDT" + std::string(76, 'b'), "*Break*", "Hit any key to return to system"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at_the_prompt();
    for (char ch : c.typed) fake.type(std::string(1, ch), 50 * ms);
    for (const std::string& k : c.keys) fake.type(k, 50 * ms);
    fake.type("x", 1000 * ms);  // the key after "Hit any key"
    EXPECT_EQ(exit_of([&] { input_text(console, ""); }), 0);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(screen_text(console, 10 + int(i)), c.rows[i]) << "row " << 10 + i;
    EXPECT_TRUE(fake.terminal_in.empty()) << "the key was taken";
  }
}

// Standard input and output both redirected: a read at the end of the input
// ends the run with the report on standard output.
class RedirectedStepEndingTest : public StepEndingTest {
 protected:
  void configure_host() override {
    fake.stdin_console = false;
    fake.stdout_console = false;
  }
};

TEST_F(RedirectedStepEndingTest, ReadAtTheEndOfInputIsReportedOnStandardOutput) {
  struct Case {
    const char* name;
    std::string input;
    void (*read)(Console&);
  } cases[] = {
      {"poll_key", "", [](Console& console) { poll_key(console); }},
      {"wait_key", "", [](Console& console) { wait_key(console, CursorShape::underline); }},
      {"input_text before Enter", "555", [](Console& console) { input_text(console, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at_the_prompt();
    fake.stdout_out.clear();
    if (!c.input.empty()) fake.feed_stdin(c.input);
    EXPECT_EQ(exit_of([&] { c.read(console); }), 62);
    EXPECT_NE(fake.stdout_out.find("\r\nInput past end of file in module DIALFRAG at address "), std::string::npos)
        << fake.stdout_out;
  }
}

// Memory runs out in the ending's last step (the modem line closed): the
// console is put back all the same. A run that was to end well ends with the
// failure's number; one that a signal ends still ends by the signal.
struct NoMemoryAtTheCloseHost : FakeHost {
  bool failed = false;
  void close_modem_line() override {
    if (!std::exchange(failed, true)) throw std::bad_alloc();
    FakeHost::close_modem_line();
  }
};

TEST(ProgramEnding, MemoryRunningOutInTheEndingKeepsASignalsEnding) {
  struct Case {
    const char* name;
    int sig;  // 0: none
    int code;
  } cases[] = {
      {"a normal ending", 0, error_number(ErrorKind::out_of_memory)},
      {"the ending of a signal", SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoMemoryAtTheCloseHost fake;
    fake.add_file("MODEM.INI", test::example_settings);
    // While the ending waits for the terminal's answer, which never comes.
    if (c.sig != 0) fake.signal(500'000'000, c.sig);
    Program program;
    EXPECT_EQ(test::run_in_process(fake, program, {"-x"}), c.code);
    EXPECT_TRUE(fake.failed);
    EXPECT_EQ(fake.ended_by_signal, c.sig);
    EXPECT_FALSE(fake.raw) << "the terminal's own mode is back";
  }
}

// Without a terminal, the settings file missing: every run ends at the start.
class SettingsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_.terminal = false; }

  test::WorkingDir dir_;
  test::FakeHost fake_;
  Program last;
};

TEST_F(SettingsProgramTest, MissingFileEndsEveryRunWithFileNotFound) {
  for (const char* option : {"-d", "-x"}) {
    SCOPED_TRACE(option);
    fake_.stdout_out.clear();
    EXPECT_EQ(test::run_in_process(fake_, last, {option}), 53);
    EXPECT_NE(fake_.stdout_out.find("\r\nFile not found in module DIALFRAG at address "), std::string::npos)
        << fake_.stdout_out;
    EXPECT_EQ(fake_.stdout_out.find("dialfrag("), std::string::npos) << "banner shown";
    EXPECT_FALSE(settings_file_open(last.file));
  }
}

}  // namespace
}  // namespace dialfrag
