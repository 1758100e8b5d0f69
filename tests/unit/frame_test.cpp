// The frame and the dispatch, run in-process: the option table, the banner and
// usage rows, the notices, the report rows and the exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "driver/program.h"
#include "support/fake_host.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"
#include "text/command_tail.h"

namespace dialfrag {
namespace {

using test::chat_notice;
using test::config_notice;
using test::FakeHost;
using test::HostScope;
using test::screen_text;
using test::terminal_notice;
using test::title_row;
using test::usage_rows;
using test::WorkingDir;

TEST(CommandTail, NormalisesTheArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"-d"}, "-D"},
      {{"-d", "5551234"}, "-D 5551234"},
      {{"   -t"}, "-T"},
      {{"\t-t"}, "\t-T"},
      {{"-d "}, "-D "},
      {{"-q\rc"}, "-Q"},
      {{"\x8e\xe4"}, "\x8e\xe4"},
      {{std::string(200, 'a')}, std::string(126, 'A')},
  };
  FakeHost fake;
  HostScope scope(fake);
  for (const Case& c : cases) EXPECT_EQ(command_tail(c.args).view(), c.tail);
}

TEST(ToLower, FoldsOnlyAsciiCapitals) {
  FakeHost fake;
  HostScope scope(fake);
  EXPECT_EQ(to_lower(std::string_view("-DQ")).view(), "-dq");
  EXPECT_EQ(to_lower(std::string_view("\x8e@[Z")).view(), "\x8e@[z");
  EXPECT_EQ(to_lower(std::string_view("")).view(), "");
}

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
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(screen_text(console, 1), title_row);
    for (int row = 2; row <= 5; ++row) {
      EXPECT_FALSE(screen_text(console, row).empty());
      EXPECT_LT(screen_text(console, row).size(), 80u);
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
    EXPECT_EQ(run(c.args), 0);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(screen_text(console, 1 + int(i)), c.rows[i]);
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

}  // namespace
}  // namespace dialfrag
