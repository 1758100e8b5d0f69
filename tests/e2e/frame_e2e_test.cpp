// The program's opening, its option table, the notices and the missing
// settings file, seen on a real terminal and with standard output in a pipe.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/line_modes.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"

namespace {

using namespace dialfrag::test;
using Lines = std::vector<std::string>;

// Begins with the CR LF that ends the first field, so a test can put any first field, even an
// empty one, directly in front.
const std::string kSettingsAfterFirst = "\r\nNO\r\nATZ\r\nATH0++\r\nZYXEL 14.4 FAX/MODEM\r\n57600\r\n";

// The address is checked by form only, four hex digits on each side of the colon. The tests use
// regex_match, which holds the whole row or output to the pattern.
const char kReportPattern[] = "File not found in module DIALFRAG at address [0-9A-F]{4}:[0-9A-F]{4}";

// The two code page 437 bytes of the usage text as a terminal shows them.
std::string shown(const std::string& cp437) {
  std::string out;
  // The expected rows are written in code page 437 but the screen is read back as UTF-8, so these
  // two bytes are exchanged before comparing. Other bytes pass unchanged.
  for (char c : cp437) {
    if (c == '\xF9') out += "\u2219";
    else if (c == '\xFA') out += "\u00B7";
    else out += c;
  }
  return out;
}

std::string crlf_lines(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The quotes make spaces visible in a failure message: the one argument "   -t" comes out as { "
// -t" }.
std::string describe(const std::vector<std::string>& args) {
  std::string out = "{";
  for (const auto& a : args) out += " \"" + a + "\"";
  return out + " }";
}

// Each test gets a fresh directory without a settings file. A test that needs MODEM.INI writes it
// before the start; the missing-file tests leave it out.
class Frame : public ::testing::Test {
 protected:
  // COM1 is a transcript file: no test writes the machine's own ports.
  Launch setup(std::vector<std::string> args) const { return launch_in(dir, std::move(args), dir.file("com1.txt")); }

  std::unique_ptr<PtySession> start(std::vector<std::string> args) const {
    return std::make_unique<PtySession>(setup(std::move(args)));
  }

  // As a fixture member it outlives the sessions, which are locals of the test bodies.
  TempDir dir;
};

// Screen rows count from 1 and the list from 0: with first_row 7, lines[2] is looked for on row 9.
// A mismatch does not stop the loop, so each wrong row is reported.
void expect_rows(const PtySession& s, int first_row, const Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    int row = first_row + static_cast<int>(i);
    EXPECT_EQ(s.row_text(row), shown(lines[i])) << "row " << row;
  }
}

void expect_blank_from(const PtySession& s, int first_row) {
  for (int row = first_row; row <= screen_rows; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
}

// ---- the banner and the option summary

TEST_F(Frame, UsageScreenShowsBannerAndSummaryInGreyOnBlack) {
  dir.write("MODEM.INI", example_settings);
  auto s = start({"-x"});
  // The ending comes first, so that the rows below are compared with what the program leaves
  // behind and not with a half-drawn screen.
  expect_clean_ending(*s, 0);

  EXPECT_EQ(s->row_text(1), title_row);
  // The wording of the four authorship lines is left open: each must be there and be shorter than
  // the 80 columns.
  for (int row = 2; row <= 5; ++row) {
    EXPECT_NE(s->row_text(row), "") << "authorship line on row " << row;
    EXPECT_LT(utf8_length(s->row_text(row)), 80u) << "row " << row;
  }
  EXPECT_EQ(s->row_text(6), "");
  expect_rows(*s, 7, usage_rows);
  // The summary takes rows 7 to 16, and its last CR LF leaves the cursor at the start of row 17.
  expect_blank_from(*s, 17);
  EXPECT_EQ(s->cursor_row(), 17);
  EXPECT_EQ(s->cursor_col(), 1);

  // Cleared and printed cells alike carry the attribute 0x07.
  int wrong = 0;
  for (int row = 1; row <= screen_rows; ++row)
    for (int col = 1; col <= screen_cols; ++col) {
      TerminalCell c = s->cell(row, col);
      if (c.fg != 7 || c.bg != 0 || c.blink) {
        // Details are given for the first wrong cell only and the others are just counted, so a
        // wholly wrong screen does not bury the log.
        if (wrong++ == 0)
          ADD_FAILURE() << "cell " << row << "," << col << " fg " << c.fg << " bg " << c.bg << " blink " << c.blink;
      }
    }
  EXPECT_EQ(wrong, 0) << "cells not light grey on black";
}

class UsageFor : public Frame, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UsageFor, CommandLinesOutsideTheTable) {
  dir.write("MODEM.INI", example_settings);
  auto s = start(GetParam());
  expect_clean_ending(*s, 0);
  EXPECT_EQ(s->row_text(1), title_row);
  expect_rows(*s, 7, usage_rows);
  expect_blank_from(*s, 17);
}

// The words reach the program joined by single spaces, as capitals, with leading spaces dropped.
// So {"-d", "5551234"} becomes "-D 5551234" and {"-d "} stays "-D ", and neither equals the plain
// option "-D".
INSTANTIATE_TEST_SUITE_P(Frame, UsageFor,
                         ::testing::Values(std::vector<std::string>{},                 // no option
                                           std::vector<std::string>{"-d "},            // trailing space
                                           std::vector<std::string>{"-d", "5551234"},  // a second word
                                           std::vector<std::string>{"\t-t"},           // a tab is not skipped
                                           std::vector<std::string>{"/d"}));

// ---- the notices

struct NoticeCase {
  std::vector<std::string> args;
  // Only the address is kept, so the list must still exist when the test runs.
  const Lines* notice;
};

// GoogleTest finds PrintTo by the type of its argument and uses it to show the parameter in
// messages; without it a struct like this is printed as raw bytes.
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << describe(c.args); }

class NoticeFor : public Frame, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeFor, ClearsTheBannerAndShowsTheNotice) {
  dir.write("MODEM.INI", example_settings);
  auto s = start(GetParam().args);
  expect_clean_ending(*s, 0);
  const Lines& notice = *GetParam().notice;
  // The notice starts on row 1, where the title would stand, so the banner must be gone.
  expect_rows(*s, 1, notice);
  // A notice of n lines ends on row n, and its last CR LF takes the cursor to column 1 of row n +
  // 1.
  int next_row = 1 + static_cast<int>(notice.size());
  expect_blank_from(*s, next_row);
  EXPECT_EQ(s->cursor_row(), next_row);
  EXPECT_EQ(s->cursor_col(), 1);
}

// Each option comes with its first letter small and capital, and -t also behind three spaces,
// since neither may change the notice chosen.
INSTANTIATE_TEST_SUITE_P(Frame, NoticeFor,
                         ::testing::Values(NoticeCase{{"-qc"}, &chat_notice}, NoticeCase{{"-Qc"}, &chat_notice},
                                           NoticeCase{{"-t"}, &terminal_notice}, NoticeCase{{"-T"}, &terminal_notice},
                                           NoticeCase{{"   -t"}, &terminal_notice}, NoticeCase{{"-c"}, &config_notice},
                                           NoticeCase{{"-C"}, &config_notice}));

// An unedited settings file stops every command line at the configuration
// notice, before the banner and before the option is looked at.
struct UneditedCase {
  // What stands before the first line end of MODEM.INI. The cases take "change", "CHANGE" and an
  // empty field as unedited.
  std::string first_field;
  std::vector<std::string> args;
};

void PrintTo(const UneditedCase& c, std::ostream* os) {
  *os << "first field \"" << c.first_field << "\" " << describe(c.args);
}

class UneditedSettings : public Frame, public ::testing::WithParamInterface<UneditedCase> {};

TEST_P(UneditedSettings, ShowTheConfigNotice) {
  dir.write("MODEM.INI", GetParam().first_field + kSettingsAfterFirst);
  auto s = start(GetParam().args);
  expect_clean_ending(*s, 0);
  expect_rows(*s, 1, config_notice);
  // The configuration notice has 21 lines, which puts the cursor and the blank part at row 22.
  expect_blank_from(*s, 22);
  EXPECT_EQ(s->cursor_row(), 22);
  EXPECT_EQ(s->cursor_col(), 1);
}

INSTANTIATE_TEST_SUITE_P(Frame, UneditedSettings,
                         ::testing::Values(UneditedCase{"change", {}}, UneditedCase{"change", {"-x"}},
                                           UneditedCase{"change", {"-d"}}, UneditedCase{"change", {"-a"}},
                                           UneditedCase{"change", {"-qc"}}, UneditedCase{"change", {"-dq"}},
                                           UneditedCase{"change", {"-aq"}}, UneditedCase{"change", {"-c"}},
                                           UneditedCase{"change", {"-t"}}, UneditedCase{"CHANGE", {"-d"}},
                                           UneditedCase{"", {"-x"}}));

// ---- the missing settings file

class MissingSettings : public Frame, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(MissingSettings, ReportWaitsForAKeyAndExitsWith53) {
  auto s = start(GetParam());
  // Row 4 is the last line of the report, so once it is there rows 1 to 3 can be read without
  // waiting.
  ASSERT_TRUE(s->wait_for_row(4, "Hit any key to return to system")) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "");
  EXPECT_TRUE(std::regex_match(s->row_text(2), std::regex(kReportPattern))) << s->row_text(2);
  EXPECT_EQ(s->row_text(3), "");

  // Waiting for the key, in raw mode.
  EXPECT_FALSE(s->wait_exit(Millis(300))) << "ended without a key";
  // Read while the program still waits for the key, since its end puts the former mode back.
  termios raw = s->mode_now();
  // All three bits must be off: no line buffering, no echo and no signals from keys, so that a
  // single key press reaches the program at once.
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "terminal not in raw mode while waiting";

  press_until_exit(*s);
  expect_clean_ending(*s, 53);
  EXPECT_EQ(s->row_text(1), "");
  expect_blank_from(*s, 5);
  // A banner could have been cleared off the screen again, so the whole output is searched and not
  // just the final rows.
  EXPECT_EQ(s->output().find(title_row), std::string::npos) << "banner shown";
}

INSTANTIATE_TEST_SUITE_P(Frame, MissingSettings,
                         ::testing::Values(std::vector<std::string>{"-x"}, std::vector<std::string>{"-d"}));

// ---- where the shell's prompt lands

// The program started by a shell that writes its prompt once the program has
// ended, where the program left the cursor, as an interactive shell does;
// the shell ends with the program's exit code.
const char kShellAfter[] = "\"$0\" \"$@\"; code=$?; printf 'shell$ '; exit $code";

struct EndingCase {
  std::string name;
  bool settings;
  std::string option;
  std::function<void(PtySession&)> drive;  // brings the program to its end
  int code;
  int prompt_row;
  Lines kept;  // rows 1 to 25 afterwards, as far as given ("*" for any)
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class ShellPrompt : public Frame, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ShellPrompt, LandsOnAFreshRowBelowEverythingShown) {
  const EndingCase& c = GetParam();
  if (c.settings) dir.write("MODEM.INI", example_settings);
  auto run = setup({c.option});
  // sh -c takes the first word after the script as $0 and the rest as $@, so the script runs the
  // program with its options. It saves the exit code before printf replaces $?.
  run.prefix = {"/bin/sh", "-c", kShellAfter};
  PtySession s(run);
  // An ASSERT that fails inside drive leaves only that function; the checks below still run.
  c.drive(s);
  expect_clean_ending(s, c.code);
  ASSERT_TRUE(s.wait_for_row(c.prompt_row, "shell$")) << s.screen_text();
  EXPECT_EQ(s.cursor_row(), c.prompt_row);
  // The prompt "shell$ " is 7 characters long, so column 8 means that it was written from column
  // 1.
  EXPECT_EQ(s.cursor_col(), 8);
  for (size_t i = 0; i < c.kept.size(); ++i) {
    int row = static_cast<int>(i) + 1;
    // The prompt's own row holds "shell$" by now, whatever the list says. In DialSessionEnd that
    // is row 1, and rows 2 to 25 must be empty.
    if (row == c.prompt_row || c.kept[i] == "*") continue;
    EXPECT_EQ(s.row_text(row), shown(c.kept[i])) << "row " << row;
  }
}

void break_at_the_prompt(PtySession& s) {
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  s.send_text("555");
  // The digits must be on the screen before Ctrl-C, because break_screen() expects the report
  // right behind them.
  ASSERT_TRUE(s.wait_for_row(10, "ATDT555"));
  s.send_char('c', VTERM_MOD_CTRL);
  ASSERT_TRUE(s.wait_for_row(11, "Hit any key to return to system")) << s.screen_text();
  press_until_exit(s);
}

void key_after_the_report(PtySession& s) {
  ASSERT_TRUE(s.wait_for_row(4, "Hit any key to return to system")) << s.screen_text();
  press_until_exit(s);
}

// The number itself does not matter here: the case expects an empty screen afterwards, with the
// prompt on row 1.
void dial_to_the_end(PtySession& s) { ASSERT_TRUE(dial_through(s, "5551234")); }

// Rows 1 to 16: the title, four authorship lines left open, an empty row, and the ten summary rows
// from row 7 on.
Lines usage_screen() {
  Lines rows = {title_row, "*", "*", "*", "*", ""};
  rows.insert(rows.end(), usage_rows.begin(), usage_rows.end());
  return rows;
}

// Only a row that is exactly "*" is left open; the stars in "ATDT555*Break*" are text that must
// match.
Lines break_screen() {
  Lines rows = {
      title_row, "*", "*", "*", "*", "", "ATZ", "OK", "", "ATDT555*Break*", "Hit any key to return to system"};
  // Eleven rows are listed above. The resize adds empty rows 12 to 22, so the status bar becomes
  // row 23 and the prompt is expected below it, on row 24.
  rows.resize(22, "");
  rows.push_back(status_bar);
  return rows;
}

// The last argument makes each case's name part of its test name, so the names must be unique and
// consist of letters and digits. UsageText has nothing to drive, as the program ends without a
// key.
INSTANTIATE_TEST_SUITE_P(
    Frame, ShellPrompt,
    ::testing::Values(EndingCase{"BreakAtTheNumberPrompt", true, "-d", break_at_the_prompt, 0, 24, break_screen()},
                      EndingCase{"MissingSettings",
                                 false,
                                 "-d",
                                 key_after_the_report,
                                 53,
                                 5,
                                 {"", "*", "", "Hit any key to return to system", "", ""}},
                      EndingCase{"UsageText", true, "-x", [](PtySession&) {}, 0, 17, usage_screen()},
                      EndingCase{"DialSessionEnd", true, "-d", dial_to_the_end, 0, 1, Lines(25, "")}),
    [](const auto& info) { return info.param.name; });

// ---- the terminal mode is put back as found, not as a default

TEST_F(Frame, TerminalModeRestoredAfterNormalEnding) {
  dir.write("MODEM.INI", example_settings);
  Launch run = setup({"-x"});
  // Applied before the program starts, so that putting back some default in place of the mode
  // found would show as a difference.
  run.adjust_mode = unusual_mode;
  PtySession s(run);
  expect_clean_ending(s, 0);
  EXPECT_EQ(s.row_text(1), title_row);
}

// Without MODEM.INI the same -x ends in the error report, so the mode has to come back after the
// raw-mode wait for a key.
TEST_F(Frame, TerminalModeRestoredAfterErrorReport) {
  Launch run = setup({"-x"});
  run.adjust_mode = unusual_mode;
  PtySession s(run);
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  press_until_exit(s);
  expect_clean_ending(s, 53);
}

// ---- headless: no controlling terminal, standard output into a pipe

TEST_F(Frame, HeadlessUsageWritesOnlyBannerAndSummaryBytes) {
  dir.write("MODEM.INI", example_settings);
  HeadlessResult r = run_headless(setup({"-x"}));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");

  // Banner, four authorship lines, an empty line, the summary; CR LF each.
  std::string head = title_row + "\r\n";
  ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
  // Moves from line start to line start: past the title here, then past each CR LF, so after four
  // rounds it stands at the empty line.
  size_t at = head.size();
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE("authorship line " + std::to_string(line + 1));
    size_t end = r.out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string text = r.out.substr(at, end - at);
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), 80u);
    EXPECT_EQ(text.find_first_of("\r\n\x1b"), std::string::npos) << text;
    at = end + 2;
  }
  // Everything left must match to the last byte, so extra output at the end fails too. The rows
  // are compared without shown(), since a pipe gets the code page 437 bytes themselves.
  EXPECT_EQ(r.out.substr(at), "\r\n" + crlf_lines(usage_rows));
}

TEST_F(Frame, HeadlessMissingFileReportsWithoutWaiting) {
  HeadlessResult r = run_headless(setup({"-x"}));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 53);
  // The pattern must cover the whole output, so it also proves that the "Hit any key" line is not
  // written when there is no terminal.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string("\r\n") + kReportPattern + "\r\n")))
      << "stdout: " << ::testing::PrintToString(r.out);
  EXPECT_EQ(r.err, "");
}

struct HeadlessNoticeCase {
  std::string option;
  const Lines* notice;
};

void PrintTo(const HeadlessNoticeCase& c, std::ostream* os) { *os << c.option; }

class HeadlessNotice : public Frame, public ::testing::WithParamInterface<HeadlessNoticeCase> {};

TEST_P(HeadlessNotice, WritesTheBannerThenTheNotice) {
  dir.write("MODEM.INI", example_settings);
  HeadlessResult r = run_headless(setup({GetParam().option}));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  // Clearing the screen writes nothing to standard output.
  std::string notice = crlf_lines(*GetParam().notice);
  // Keeps the subtraction in the next line from wrapping when the output is shorter than the
  // notice.
  ASSERT_GE(r.out.size(), notice.size());
  std::string banner = r.out.substr(0, r.out.size() - notice.size());
  EXPECT_EQ(banner.substr(0, title_row.size() + 2), title_row + "\r\n");
  size_t line_ends = 0;
  // Steps 2 bytes past each CR LF found. The title, four authorship lines and the empty line make
  // 6.
  for (size_t at = banner.find("\r\n"); at != std::string::npos; at = banner.find("\r\n", at + 2)) ++line_ends;
  EXPECT_EQ(line_ends, 6u) << "six banner lines";
  // Two line ends in a row show that the sixth banner line is the empty one.
  EXPECT_TRUE(banner.ends_with("\r\n\r\n"));
  EXPECT_EQ(r.out.substr(banner.size()), notice) << ::testing::PrintToString(r.out);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Frame, HeadlessNotice,
                         ::testing::Values(HeadlessNoticeCase{"-qc", &chat_notice},
                                           HeadlessNoticeCase{"-t", &terminal_notice},
                                           HeadlessNoticeCase{"-c", &config_notice}));

TEST_F(Frame, HeadlessUneditedSettingsWriteOnlyTheConfigNotice) {
  dir.write("MODEM.INI", "change" + kSettingsAfterFirst);
  HeadlessResult r = run_headless(setup({"-x"}));
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  // Compared as a whole, not only at its end as above: the program stops before the banner, so
  // nothing may stand in front of the notice.
  EXPECT_EQ(r.out, crlf_lines(config_notice));
}

}  // namespace
