// The manual page holds every message and exit code the program can produce.
// Each is made by the program itself on the fake host and looked up in the
// page's text as a reader sees it: requests and escapes undone, every run of
// blanks and line ends one space, so that the troff source may break its
// lines anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_input.h"
#include "console/screen.h"
#include "driver/program.h"
#include "modem/interpreter.h"
#include "modem/serial_port.h"
#include "runtime/errors.h"
#include "support/console_test.h"
#include "support/fake_host.h"
#include "support/program_frame.h"
#include "support/screen_texts.h"
#include "support/temp_dir.h"
#include "terminal/cp437.h"

namespace dialfrag {
namespace {

using test::FakeHost;

// --- The page as text -------------------------------------------------------

// The page sets its messages in bold (their placeholders in italic): each
// stretch of bold or italic is put between these marks, and so is each line
// of a no-fill block (.nf), so that a message is found whole, not as the
// start of a longer one.
constexpr char mark_start = '\x01';
constexpr char mark_end = '\x02';

struct ManualText {
  std::string all;                              // the whole page as plain text
  std::string marked;                           // the same with the marks
  std::map<std::string, std::string> sections;  // plain text, by the name of each .SH
  std::vector<std::string> order;               // the names of the sections, in the page's order
  std::vector<std::string> not_undone;          // escapes and requests this reader does not know
};

// Two-character and bracketed special characters the page uses.
const std::map<std::string, std::string> special_characters = {
    {"em", "\u2014"}, {"en", "\u2013"}, {"bu", "\u2022"}, {"lq", "\u201C"}, {"rq", "\u201D"},
    {"oq", "\u2018"}, {"cq", "\u2019"}, {"dq", "\""},     {"aq", "'"},      {"pc", "\u00B7"},
    {"ga", "`"},      {"ti", "~"},      {"ha", "^"},      {"rs", "\\"},     {"mi", "\u2212"},
};

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// Collapses every run of blanks to one space and trims the ends.
std::string squeeze(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// The marked text squeezed, with the blanks at a stretch's ends moved out of
// it and empty stretches dropped.
std::string squeeze_marked(std::string text) {
  for (std::string before; before != text;) {
    before = text;
    text = squeeze(text);
    for (std::size_t at; (at = text.find(std::string{mark_start, ' '})) != std::string::npos;)
      text.replace(at, 2, std::string{' ', mark_start});
    for (std::size_t at; (at = text.find(std::string{' ', mark_end})) != std::string::npos;)
      text.replace(at, 2, std::string{mark_end, ' '});
    for (std::size_t at; (at = text.find(std::string{mark_start, mark_end})) != std::string::npos;) text.erase(at, 2);
  }
  return text;
}

std::string unmarked(std::string text) {
  std::erase(text, mark_start);
  std::erase(text, mark_end);
  return squeeze(text);
}

// The arguments of a request line, as troff splits them: at blanks, a
// double-quoted argument kept whole ("" in it is one quote).
std::vector<std::string> request_arguments(std::string_view rest) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i >= rest.size()) break;
    std::string arg;
    if (rest[i] == '"') {
      for (++i; i < rest.size(); ++i) {
        if (rest[i] == '"') {
          if (i + 1 < rest.size() && rest[i + 1] == '"') {
            arg.push_back('"');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        arg.push_back(rest[i]);
      }
    } else {
      while (i < rest.size() && rest[i] != ' ') {
        // An escaped blank stays inside the argument.
        if (rest[i] == '\\' && i + 1 < rest.size()) arg.push_back(rest[i++]);
        arg.push_back(rest[i++]);
      }
    }
    args.push_back(arg);
  }
  return args;
}

// Reads the page line by line, as troff with the man macros sets it.
struct PageReader {
  ManualText page;
  std::map<std::string, std::string> section_texts;  // marked
  std::string section;
  char font = 'R';
  char previous_font = 'R';
  bool no_fill = false;

  void put(std::string_view text) {
    page.marked += text;
    section_texts[section] += text;
  }

  void set_font(char next) {
    if ((font != 'R') != (next != 'R')) put(std::string(1, next != 'R' ? mark_start : mark_end));
    previous_font = font;
    font = next;
  }

  void special(const std::string& name) {
    if (auto found = special_characters.find(name); found != special_characters.end()) {
      put(found->second);
    } else if (name.size() == 5 && name[0] == 'u') {
      put(utf8(static_cast<char32_t>(std::stoul(name.substr(1), nullptr, 16))));
    } else {
      page.not_undone.push_back("\\[" + name + "]");
    }
  }

  // Puts what a reader sees of the text: escapes undone, a comment (\")
  // dropped. Returns whether the text ends in \c, which joins it to the next.
  bool text(std::string_view text) {
    bool joined = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c != '\\') {
        put(std::string_view(&text[i], 1));
        continue;
      }
      if (++i >= text.size()) break;
      char e = text[i];
      joined = false;
      switch (e) {
        case '-': put("-"); break;
        case 'e':
        case '\\': put("\\"); break;
        case '&':
        case '|':
        case '^':
        case ')':
        case '%': break;
        case ' ':
        case '~': put(" "); break;
        case '"': return joined;  // a comment to the end of the line
        case 'c': joined = true; break;
        case '(':
          special(std::string(text.substr(i + 1, 2)));
          i += 2;
          break;
        case '[': {
          std::size_t close = text.find(']', i);
          special(std::string(text.substr(i + 1, close - i - 1)));
          i = close;
          break;
        }
        case 'f': {  // a font change: \fB, \f(XX, \f[XX]
          std::string name;
          if (i + 1 < text.size() && text[i + 1] == '(') {
            name = text.substr(i + 2, 2);
            i += 3;
          } else if (i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t close = text.find(']', i);
            name = text.substr(i + 2, close - i - 2);
            i = close;
          } else {
            name = text.substr(++i, 1);
          }
          if (name == "R") set_font('R');
          else if (name == "P" || name.empty()) set_font(previous_font);
          else set_font(name[0]);
          break;
        }
        default: page.not_undone.push_back(std::string("\\") + e); break;
      }
    }
    return joined;
  }

  void line(const std::string& line) {
    if (line.empty()) return;
    if (line[0] != '.' && line[0] != '\'') {
      bool stretch = no_fill && font == 'R';
      if (stretch) put(std::string(1, mark_start));
      bool joined = text(line);
      if (stretch) put(std::string(1, mark_end));
      if (!joined) put(" ");
      return;
    }
    std::string_view request(line);
    request.remove_prefix(1);
    while (!request.empty() && request.front() == ' ') request.remove_prefix(1);
    if (request.empty() || request.starts_with("\\\"")) return;  // a comment
    std::size_t name_end = request.find(' ');
    std::string name(request.substr(0, name_end));
    std::vector<std::string> args = request_arguments(
        name_end == std::string_view::npos ? "" : request.substr(name_end + 1));
    // Requests whose arguments a reader does not see, or that have none.
    static const std::set<std::string> silent = {"TH", "TP", "PP", "LP", "P", "RS", "RE", "br", "sp", "if", "char"};
    if (name == "B" || name == "I") {
      set_font(name[0]);
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) put(" ");
        text(args[i]);
      }
      set_font('R');
    } else if (name.size() == 2 && std::string_view("BIR").find(name[0]) != std::string_view::npos &&
               std::string_view("BIR").find(name[1]) != std::string_view::npos && name[0] != name[1]) {
      // .BR, .RB, .BI, .IB, .IR, .RI: the arguments joined, the fonts in turn.
      for (std::size_t i = 0; i < args.size(); ++i) {
        set_font(name[i % 2]);
        text(args[i]);
      }
      set_font('R');
    } else if (name == "SH" || name == "SS") {
      set_font('R');
      std::string heading;
      for (std::size_t i = 0; i < args.size(); ++i) heading += (i ? " " : "") + args[i];
      if (name == "SH") {
        section = unmarked(heading);
        section_texts[section];
        page.order.push_back(section);
      }
      text(heading);
    } else if (name == "IP") {
      if (!args.empty()) text(args[0]);  // the tag; the rest is an indent
    } else if (name == "nf" || name == "fi") {
      no_fill = name == "nf";
    } else if (!silent.count(name)) {
      page.not_undone.push_back("." + name);
    }
    put(" ");
  }
};

ManualText read_manual_text(std::string_view source) {
  PageReader reader;
  std::istringstream lines{std::string(source)};
  for (std::string line; std::getline(lines, line);) reader.line(line);
  ManualText page = std::move(reader.page);
  page.marked = squeeze_marked(page.marked);
  page.all = unmarked(page.marked);
  for (auto& [name, text] : reader.section_texts) page.sections[name] = unmarked(text);
  return page;
}

// The page's troff source, as the build made it.
const std::string& manual_source() {
  static const std::string source = [] {
    std::ifstream file(DIALFRAG_MANUAL, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return source;
}

const ManualText& manual() {
  static const ManualText page = read_manual_text(manual_source());
  return page;
}

// A section's text, empty when the page has no such section.
const std::string& section(const std::string& name) {
  static const std::string none;
  auto found = manual().sections.find(name);
  return found == manual().sections.end() ? none : found->second;
}

// The numbers that stand as words in a text.
std::set<int> numbers_in(std::string_view text) {
  std::set<int> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    bool word = (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) &&
                (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end])));
    if (word) numbers.insert(std::stoi(std::string(text.substr(i, end - i))));
    i = end;
  }
  return numbers;
}

// The text somewhere in the page.
void expect_in_manual(const std::string& text, const std::string& what) {
  EXPECT_NE(manual().all.find(squeeze(text)), std::string::npos) << what << " is not in the manual: \"" << text << "\"";
}

// The text as a whole stretch of bold (or a no-fill line), as the page sets a message.
void expect_message(const std::string& text, const std::string& what) {
  EXPECT_NE(manual().marked.find(mark_start + squeeze(text) + mark_end), std::string::npos)
      << what << " is not in the manual as a message of its own: \"" << text << "\"";
}

// Standard output's lines, CR LF taken off, code page 437 shown as UTF-8.
std::vector<std::string> output_lines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "\r\n") == 0) {
      lines.emplace_back();
      ++i;
    } else {
      auto byte = static_cast<uint8_t>(bytes[i]);
      if (byte < 0x80) lines.back().push_back(bytes[i]);
      else lines.back() += cp437_glyph_utf8(byte);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(ManualText, UndoesRequestsEscapesAndLineBreaks) {
  ManualText page = read_manual_text(
      ".\\\" a comment\n"
      ".SH \"EXIT STATUS\"\n"
      ".TP\n"
      ".B 62\n"
      ".B Input past end of file\n"
      "\\- the input\n"
      "ended \\(em early,\\fB really\\fP \\fIso\\fR.\n"
      ".BI \"Cannot write to COM\" n \" (\" path \"): \" reason\n"
      ".IP \\(bu 2\n"
      "a\\ b\\e\\(dq\\[u2219]\\&x \\\" a comment\n"
      "join\\c\n"
      "ed\n"
      ".RB ( \"ls \\-l\" ) \\*(Tm\n"
      ".nf\n"
      "  one  line\n"
      ".fi\n"
      ".UR\n");
  const std::string s{mark_start}, e{mark_end};
  EXPECT_EQ(page.marked, "EXIT STATUS " + s + "62" + e + " " + s + "Input past end of file" + e +
                             " - the input ended \u2014 early, " + s + "really" + e + " " + s + "so" + e + ". " + s +
                             "Cannot write to COMn (path): reason" + e + " \u2022 a b\\\"\u2219x joined (" + s +
                             "ls -l" + e + ")" + s + "(Tm" + e + " " + s + "one line" + e);
  EXPECT_EQ(page.all,
            "EXIT STATUS 62 Input past end of file - the input ended \u2014 early, really so. Cannot write to COMn "
            "(path): reason \u2022 a b\\\"\u2219x joined (ls -l)(Tm one line");
  EXPECT_EQ(page.sections["EXIT STATUS"], page.all);
  EXPECT_EQ(page.not_undone, (std::vector<std::string>{"\\*", ".UR"}));
  EXPECT_EQ(numbers_in("62 or 57, 7 of x7 and 0x1A"), (std::set<int>{62, 57, 7}));
}

TEST(ManualText, IsReadWhole) {
  EXPECT_TRUE(manual().not_undone.empty())
      << "troff this test does not undo: " << ::testing::PrintToString(manual().not_undone);
  for (const char* name : {"NAME", "DIAGNOSTICS", "EXIT STATUS"})
    EXPECT_EQ(manual().sections.count(name), 1u) << "no section " << name;
}

// The sections man-pages(7) names, in its order (DIAGNOSTICS, the name for a
// command's messages, in the place of ERRORS); the page's own sections come
// between OPTIONS and EXIT STATUS.
TEST(ManualText, HasItsSectionsInTheConventionalOrder) {
  const std::vector<std::string> conventional = {
      "NAME",         "SYNOPSIS",  "CONFIGURATION",  "DESCRIPTION", "OPTIONS", "EXIT STATUS",
      "RETURN VALUE", "ERRORS",    "DIAGNOSTICS",    "ENVIRONMENT", "FILES",   "ATTRIBUTES",
      "VERSIONS",     "STANDARDS", "HISTORY",        "NOTES",       "CAVEATS", "BUGS",
      "EXAMPLES",     "AUTHORS",   "REPORTING BUGS", "COPYRIGHT",   "SEE ALSO"};
  auto rank = [&](const std::string& name) {
    auto found = std::find(conventional.begin(), conventional.end(), name);
    return found == conventional.end() ? -1 : static_cast<int>(found - conventional.begin());
  };
  const int own_place = rank("OPTIONS");  // the page's own sections rank as OPTIONS
  int previous = -1;
  for (const std::string& name : manual().order) {
    int place = rank(name) < 0 ? own_place : rank(name);
    EXPECT_GE(place, previous) << name << " comes too late, after a section it should precede";
    previous = place;
  }
  for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                           "REPORTING BUGS", "SEE ALSO"})
    EXPECT_EQ(std::count(manual().order.begin(), manual().order.end(), name), 1) << name;
  // What the build fills in is filled in: the version in the footer, the address.
  EXPECT_FALSE(std::regex_search(manual_source(), std::regex("@[A-Z_]+@"))) << "a placeholder left unfilled";
  EXPECT_NE(manual_source().find("\"dialfrag " DIALFRAG_VERSION "\""), std::string::npos) << "the footer's version";
}

// --- Errors and exit codes --------------------------------------------------

TEST(AllErrorKinds, ListsEveryKindOnceInNumberOrder) {
  std::set<int> listed;
  int previous = 0;
  for (ErrorKind kind : all_error_kinds) {
    EXPECT_GT(error_number(kind), previous);
    previous = error_number(kind);
    listed.insert(error_number(kind));
  }
  // A kind has its own text; any other number falls back to one of theirs.
  std::set<std::string_view> texts;
  for (ErrorKind kind : all_error_kinds) texts.insert(error_text(kind));
  EXPECT_EQ(texts.size(), listed.size()) << "two kinds with one text";
  std::string_view fallback = error_text(static_cast<ErrorKind>(0));
  for (int number = 0; number < 256; ++number) {
    auto kind = static_cast<ErrorKind>(number);
    if (error_text(kind) != fallback || error_number(kind) == error_number(ErrorKind::device_io_error)) {
      EXPECT_TRUE(listed.count(number)) << "kind " << number << " \"" << error_text(kind) << "\" is not listed";
    }
  }
}

class ManualEndingTest : public test::FakeHostTest {
 protected:
  void configure_host() override {
    fake.stdin_console = false;
    fake.stdout_console = false;
  }
};

// Each kind's report, as the program makes it, and its exit code: the
// manual's DIAGNOSTICS give the number with the text.
TEST_F(ManualEndingTest, EveryRunTimeErrorWithItsNumber) {
  const std::string& diagnostics = section("DIAGNOSTICS");
  for (ErrorKind kind : all_error_kinds) {
    SCOPED_TRACE(error_text(kind));
    fake.stdout_out.clear();
    restart_console();
    EXPECT_EQ(carry_out_ending(console, file, Ending{Ending::runtime_error, kind, 0x2B1C}), error_number(kind));
    std::vector<std::string> lines = output_lines(fake.stdout_out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(lines[1].starts_with(std::string(error_text(kind)) + " ")) << lines[1];
    std::string entry = std::to_string(error_number(kind)) + " " + std::string(error_text(kind));
    EXPECT_NE(diagnostics.find(" " + entry + " "), std::string::npos) << "DIAGNOSTICS lack \"" << entry << "\"";
    expect_message(std::string(error_text(kind)), "the error's text");
    if (kind == ErrorKind::file_not_found) expect_message(lines[1], "the report");
  }
}

// Runs the program in-process with the example settings; returns the exit code.
int run_with_settings(FakeHost& fake, const std::vector<std::string>& args) {
  fake.add_file("MODEM.INI", test::example_settings);
  Program program;
  return test::run_in_process(fake, program, args);
}

struct LostOutputHost : FakeHost {
  OutputLoss loss = OutputLoss::none;
  OutputLoss stdout_loss() override { return loss; }
};

struct NoMemoryAtStartHost : FakeHost {
  bool stdin_is_console() override { throw std::bad_alloc(); }
};

// The codes of a run whose standard output was lost, for each way to lose it.
std::set<int> output_loss_codes() {
  std::set<int> codes;
  for (OutputLoss loss : {OutputLoss::disk_full, OutputLoss::write_error}) {
    LostOutputHost fake;
    fake.stdout_console = false;
    fake.loss = loss;
    codes.insert(run_with_settings(fake, {"-x"}));
  }
  return codes;
}

TEST(Manual, EveryExitCode) {
  std::set<int> codes = output_loss_codes();
  {
    FakeHost fake;
    fake.stdout_console = false;
    codes.insert(run_with_settings(fake, {"-x"}));
  }
  NoMemoryAtStartHost starved;
  starved.stdout_console = false;
  int start_failure = run_with_settings(starved, {"-d"});
  codes.insert(start_failure);
  EXPECT_EQ(output_lines(starved.stdout_out), (std::vector<std::string>{"", "Out of memory"}));
  expect_message("Out of memory", "the start-up failure");
  expect_in_manual("Out of memory alone on a line", "the start-up failure's form");

  EXPECT_EQ(codes.size(), 4u) << "0, the two output losses and the start-up failure";
  std::set<int> listed = numbers_in(section("EXIT STATUS"));
  for (int code : codes) EXPECT_TRUE(listed.count(code)) << "EXIT STATUS lacks " << code;
  EXPECT_TRUE(listed.count(start_failure)) << "EXIT STATUS lacks the start-up failure's " << start_failure;
}

// --- The frame's texts ------------------------------------------------------

TEST(Manual, TheStartUpTexts) {
  FakeHost fake;
  fake.stdout_console = false;
  EXPECT_EQ(run_with_settings(fake, {"-x"}), 0);
  std::vector<std::string> lines = output_lines(fake.stdout_out);
  ASSERT_GT(lines.size(), 10u);
  expect_message(lines[0], "the banner's title");
  // The option summary, which the manual shows as the program prints it.
  std::size_t summary = 0;
  while (summary < lines.size() && !lines[summary].starts_with("dialfrag syntax")) ++summary;
  ASSERT_LT(summary, lines.size());
  for (std::size_t i = summary; i < lines.size(); ++i)
    if (!lines[i].empty()) expect_message(lines[i], "the option summary");
}

class ManualScreenTest : public test::FakeHostTest {
 protected:
  // The screen's rows that are not blank.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int row = 1; row <= 25; ++row)
      if (std::string text = test::screen_text(console, row); !text.empty()) out.push_back(text);
    return out;
  }
};

TEST_F(ManualScreenTest, TheBreakAndItsKeyWait) {
  clear_screen(console);
  fake.type("x", 500'000'000);  // after the wait's start, so that it is not dropped as typed ahead
  EXPECT_EQ(carry_out_ending(console, file, Ending{Ending::on_break}), 0);
  std::vector<std::string> shown = rows();
  ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
  expect_message(shown[0], "the break");
  expect_message(shown[1], "the key wait");
  EXPECT_TRUE(fake.terminal_in.empty()) << "the key was waited for";
  EXPECT_TRUE(numbers_in(section("EXIT STATUS")).count(0));
}

TEST_F(ManualScreenTest, RedoFromStart) {
  clear_screen(console);
  fake.type("9,5\r");
  fake.type("5\r");
  EXPECT_EQ(input_text(console, "").view(), "5");
  std::vector<std::string> shown = rows();
  ASSERT_EQ(shown.size(), 3u);
  expect_message(shown[1], "the number refused");
}

// --- The serial ports' messages ---------------------------------------------

// The host's answer to the next serial write, whatever the path.
struct ScriptedPortHost : FakeHost {
  DeviceWrite next;
  DeviceWrite write_serial_device(const DeviceRequest&, std::string_view) override { return next; }
};

DeviceWrite refused(DeviceWrite::Refusal refusal, int error, std::string group = "") {
  DeviceWrite write;
  write.status = DeviceWrite::not_opened;
  write.refusal = refusal;
  write.reason = std::strerror(error);
  write.group = std::move(group);
  return write;
}

// Every kind of failure the host reports, on each kind of path: the message's
// frame, each reason that has a hint, and each hint are in the manual, the
// port and path as the manual's placeholders.
TEST(Manual, ThePortMessagesAndTheirHints) {
  ScriptedPortHost fake;
  RunScope scope(fake);
  const SerialPath default_device{"/dev/ttyS0", false};
  const SerialPath adapter{"/dev/ttyUSB0", true};
  const SerialPath transcript{"modem.log", true};
  DeviceWrite timed_out;
  timed_out.status = DeviceWrite::timed_out;
  DeviceWrite write_fault;
  write_fault.status = DeviceWrite::failed;
  write_fault.reason = std::strerror(ENOSPC);
  struct Case {
    DeviceWrite write;
    SerialPath where;
  } cases[] = {
      // What the POSIX host makes of each errno of an open that fails.
      {refused(DeviceWrite::missing, ENOENT), default_device},
      {refused(DeviceWrite::missing, ENOENT), adapter},
      {refused(DeviceWrite::missing, ENOENT), transcript},
      {refused(DeviceWrite::permission, EACCES, "dialout"), adapter},
      {refused(DeviceWrite::permission, EPERM), transcript},
      {refused(DeviceWrite::no_device, EIO), default_device},
      {refused(DeviceWrite::no_device, ENXIO), default_device},
      {refused(DeviceWrite::no_device, ENODEV), default_device},
      {refused(DeviceWrite::other, EISDIR), transcript},
      {timed_out, adapter},
      {write_fault, transcript},
  };
  for (const Case& c : cases) {
    fake.next = c.write;
    SerialWrite result = write_serial_port(1, c.where, "ATZ\r\n");
    SCOPED_TRACE(result.message);
    EXPECT_FALSE(result.written);
    std::string frame = "Cannot write to COM1 (" + c.where.path + "): ";
    ASSERT_TRUE(result.message.starts_with(frame));
    std::string reason = result.message.substr(frame.size());
    std::string hint;
    if (std::size_t semicolon = reason.find("; "); semicolon != std::string::npos) {
      hint = reason.substr(semicolon + 2);
      reason.resize(semicolon);
    }
    if (c.write.status == DeviceWrite::not_opened || c.write.status == DeviceWrite::failed) {
      EXPECT_EQ(reason, c.write.reason);
      expect_message("Cannot write to COMn (path): reason", "the message's frame");
    }
    // Row 25 says the same, the path last.
    std::string reason_and_hint = result.message.substr(frame.size());
    EXPECT_EQ(result.status, "COM1: " + reason_and_hint + " (" + c.where.path + ")");
    expect_message("COMn: reason (path)", "the row-25 form's frame");
    if (!hint.empty() || c.write.status == DeviceWrite::timed_out) expect_message(reason, "the reason");
    if (!hint.empty()) {
      for (std::size_t at; (at = hint.find("COM1")) != std::string::npos;) hint.replace(at, 4, "COMn");
      expect_message(hint, "the hint");
    }
  }
  // The program's own reasons stand whole, on row 25 and in the ending's
  // line, with the holder as the manual's placeholders.
  struct Own {
    DeviceWrite::Refusal refusal;
    int holder;
    std::string name;
  } own[] = {
      {DeviceWrite::went_away, 0, ""},      {DeviceWrite::pipe, 0, ""},
      {DeviceWrite::own_terminal, 0, ""},   {DeviceWrite::session_terminal, 4242, "bash"},
      {DeviceWrite::held, 4242, "minicom"}, {DeviceWrite::held, 4242, ""},
      {DeviceWrite::held, 0, ""},           {DeviceWrite::busy, 0, ""},
  };
  auto placeholders = [](std::string text) {
    for (const char* name : {"minicom", "bash"})
      if (std::size_t at = text.find(name); at != std::string::npos) text.replace(at, std::strlen(name), "program");
    if (std::size_t at = text.find("4242"); at != std::string::npos) text.replace(at, 4, "pid");
    return text;
  };
  for (const Own& c : own) {
    fake.next = DeviceWrite{};
    fake.next.status = DeviceWrite::not_opened;
    fake.next.refusal = c.refusal;
    fake.next.holder = c.holder;
    fake.next.holder_name = c.name;
    SerialWrite result = write_serial_port(1, adapter, "ATZ\r\n");
    SCOPED_TRACE(result.message);
    EXPECT_EQ(error_number(result.kind), 68);
    std::string frame = "Cannot write to COM1 (" + adapter.path + "): ";
    ASSERT_TRUE(result.message.starts_with(frame));
    expect_message(placeholders(result.message.substr(frame.size())), "the program's own reason");
    std::string why = result.why.substr(adapter.path.size() + 2);
    if (c.refusal != DeviceWrite::busy) expect_message(placeholders(why), "the ending's reason");
  }
  // An empty variable: no path at all.
  SerialPath empty{"", true, true};
  SerialWrite result = write_serial_port(1, empty, "ATZ\r\n");
  EXPECT_EQ(error_number(result.kind), 68);
  expect_message("COMn: DIALFRAG_COMn is set but empty", "the empty variable on row 25");
  EXPECT_EQ(result.status, "COM1: DIALFRAG_COM1 is set but empty");
  expect_message("Cannot write to COMn: DIALFRAG_COMn is set but empty", "the empty variable's message");
  EXPECT_EQ(result.message, "Cannot write to COM1: DIALFRAG_COM1 is set but empty");
  expect_message("command did not reach COMn (DIALFRAG_COMn is set but empty)", "the empty variable's ending");
  expect_message("DIALFRAG_PRN is set but empty", "the empty printer variable");
}

class ManualInterpreterTest : public ManualEndingTest {};

// Each refusal in the output and on row 25, and the ending's line it leaves:
// the command (or the line) as the manual's placeholder, the target as it
// stands ("COMx" is the manual's own).
TEST_F(ManualInterpreterTest, TheInterpretersRefusals) {
  struct Case {
    std::string_view line;
    std::string ending_form;
  } cases[] = {
      {"ECHO ATZ>COMx", "command did not reach COMx (not a serial port)"},
      {"ATZ", "line did not reach a port (bad command or file name)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (bool on_terminal : {false, true}) {
      fake.stdout_console = on_terminal;
      restart_console();
      fake.stdout_out.clear();
      ModemLines lines;
      run_builtin_command(console, lines, c.line, nullptr);
      if (on_terminal) {
        EXPECT_EQ(fake.stdout_out, "");
        std::string status = test::status_text(console);
        EXPECT_FALSE(status.empty());
        expect_message(status, "the refusal on row 25");
      } else {
        std::vector<std::string> said = output_lines(fake.stdout_out);
        ASSERT_EQ(said.size(), 1u);
        expect_message(said[0], "the refusal");
      }
      ASSERT_TRUE(lines.first_failure.failed);
      std::string ending = failure_line(lines.first_failure);
      ASSERT_TRUE(ending.starts_with("ATZ did not reach ")) << ending;
      ending.replace(0, 3, c.ending_form.substr(0, c.ending_form.find(' ')));
      EXPECT_EQ(ending, c.ending_form);
      expect_message(ending, "the ending's line for a refusal");
      EXPECT_EQ(error_number(lines.first_failure.kind), 64);
    }
  }
}

// --- The modem's words and the ending after a port failure -------------------

// Runs a session with the example settings (its first value replaced by
// `comport`) and the keys typed `after` its start; returns the exit code.
int run_session(FakeHost& fake, Program& program, const std::string& option, const std::string& keys,
                char comport = '1', Nanos after = 3'000'000'000) {
  std::string settings = test::example_settings;
  settings[0] = comport;
  fake.add_file("MODEM.INI", settings);
  fake.type(keys, after);
  return test::run_in_process(fake, program, {option});
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

// A fake host that notes what row 25 shows at each wait: at the ending the
// words go.
struct StatusAtWaits : FakeHost {
  const Console* watched = nullptr;
  std::string status;  // the last that was not blank
  Wake wait_input(const Watch& watch, Nanos deadline) override {
    std::string now = watched ? test::status_text(*watched) : "";
    if (!now.empty()) status = now;
    return FakeHost::wait_input(watch, deadline);
  }
};

// Row 25 as the modem line leaves it: the rings counted, and the notice
// when the modem said nothing at all.
TEST(Manual, TheModemWordsOnRow25) {
  {
    StatusAtWaits fake;
    fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
    fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
    fake.modem_says("\r\nOK\r\n", 10'000'000);
    for (int ring = 0; ring < 2; ++ring) fake.modem_says("\r\nRING\r\n", 2'500'000'000);
    Program program;
    fake.watched = &program.console;
    EXPECT_EQ(run_session(fake, program, "-a", "\r", '1', 6'000'000'000), 0);
    std::string status = fake.status;
    EXPECT_EQ(status, "COM1: RING (2)");
    expect_message(status, "the rings counted");
  }
  StatusAtWaits fake;
  fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
  fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
  Program program;
  fake.watched = &program.console;
  EXPECT_EQ(run_session(fake, program, "-a", "\x1b"), 0) << "a notice, not an error";
  std::string status = fake.status;
  ASSERT_TRUE(status.starts_with("COM1: ")) << status;
  replace_all(status, "COM1", "COMn");
  replace_all(status, "/dev/ttyUSB0", "path");
  EXPECT_EQ(status.find("no reply from"), 6u) << status;
  expect_message(status, "the no-reply notice");
  expect_in_manual("no reply from", "the no-reply notice's words");
  expect_in_manual("(is the modem on, and on this port?)", "the no-reply notice's question");
}

// Sessions whose first command did not reach its port, one for each kind of
// failure: the exit codes they end with and the short reasons of their
// endings' lines, each checked against the manual on the way.
void run_port_failures(std::set<int>& codes, std::set<std::string>& reasons) {
  test::TempDir dir;
  auto in_memory = [](DeviceWrite::Status status, DeviceWrite::Refusal refusal, int error) {
    return [=](FakeHost& fake, const std::string& path) {
      test::FakeDevice device;
      device.fails = status;
      device.refusal = refusal;
      device.reason = std::strerror(error);
      fake.devices[path] = device;
    };
  };
  // Real files only where no device of the machine is touched; a missing
  // device is missing from the fake's devices, as the POSIX host sees it.
  auto real = [](FakeHost& fake, const std::string&) { fake.use_real_serial_devices(); };
  auto missing = [](FakeHost&, const std::string&) {};
  struct Case {
    std::string path;  // DIALFRAG_COM1, or "" for the default device
    std::function<void(FakeHost&, const std::string&)> set_up;
    char comport = '1';
  } cases[] = {
      {"", missing},
      {"/dev/ttyUSB9", missing},
      {dir.file("missing") + "/com1", real},
      {dir.path(), real},
      {"/dev/full", real},
      {"/dev/ttyUSB0", in_memory(DeviceWrite::not_opened, DeviceWrite::permission, EACCES)},
      {"/dev/ttyUSB0", in_memory(DeviceWrite::not_opened, DeviceWrite::no_device, EIO)},
      {"/dev/ttyUSB0", in_memory(DeviceWrite::not_opened, DeviceWrite::busy, EBUSY)},
      {"/dev/ttyUSB0", in_memory(DeviceWrite::failed, DeviceWrite::other, EIO)},
      {"/dev/ttyUSB0",
       [](FakeHost& fake, const std::string& path) { fake.devices[path] = test::modem_line_device(true); }},
      {"modem.log", missing, '5'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeHost fake;
    fake.stdout_console = false;
    if (c.path.empty()) fake.set_environment({"PATH=/bin"});
    else fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=" + c.path});
    c.set_up(fake, c.path);
    Program program;
    int code = run_session(fake, program, "-d", "555\r", c.comport);
    std::vector<std::string> lines = output_lines(fake.stdout_out);
    ASSERT_FALSE(lines.empty());
    std::string line = lines.back();
    SCOPED_TRACE(line);
    codes.insert(code);
    std::string command = "ATZ did not reach ";
    ASSERT_TRUE(line.starts_with(command));
    ASSERT_TRUE(line.ends_with(")"));
    std::string target = "COM" + std::string(1, c.comport);
    ASSERT_EQ(line.compare(command.size(), target.size() + 2, target + " ("), 0);
    std::string why = line.substr(command.size() + target.size() + 2);
    why.pop_back();
    if (c.comport != '1') {
      EXPECT_EQ(why, "not a serial port");
      continue;  // the refusal's form is checked with the interpreter's
    }
    std::string path = c.path.empty() ? "/dev/ttyS0" : c.path;
    ASSERT_TRUE(why.starts_with(path + ": "));
    std::string reason = why.substr(path.size() + 2);
    reasons.insert(reason);
    expect_message(reason, "the ending's reason");
    expect_message("command did not reach COMn (path: reason)", "the ending's line");
  }
}

// A session whose command did not reach its port: its ending's line, each
// short reason, and its exit code with the error's text in EXIT STATUS.
TEST(Manual, TheEndingAfterACommandThatDidNotReachItsPort) {
  std::set<int> codes;
  std::set<std::string> reasons;
  run_port_failures(codes, reasons);
  EXPECT_EQ(reasons,
            (std::set<std::string>{"no such device", "no such file or directory", "is a directory",
                                   "no space left on device", "permission denied", "no serial port behind it",
                                   "in use by another program", "input/output error", "output held back, abandoned"}));
  EXPECT_EQ(codes, (std::set<int>{57, 61, 64, 68, 70}));
  const std::string& exit_status = section("EXIT STATUS");
  for (int code : codes) {
    std::string entry = std::to_string(code) + " " + std::string(error_text(static_cast<ErrorKind>(code)));
    EXPECT_NE(exit_status.find(entry), std::string::npos) << "EXIT STATUS lacks \"" << entry << "\"";
  }
}

// Sessions whose call has a result, or none when one was waited for: the
// exit codes they end with, each ending's line and the wait's row 25
// checked against the manual on the way.
std::set<int> run_call_results(std::vector<std::string>* said = nullptr) {
  struct Case {
    std::string wait;     // DIALFRAG_WAIT, or "" for none
    std::string answer;   // what the modem says half a second after the dial command
    std::string keys;     // typed after the number
    std::string line;     // the ending's last line
    std::string form;     // the line with its variable parts named as the manual names them
    std::string replace;  // the variable part of `line` that `form` names
    std::string by;
  } cases[] = {
      {"", "\r\nBUSY\r\n", "", "COM1: BUSY: the call was not made", "COMn: result: the call was not made", "BUSY",
       "result"},
      {"", "7\r", "", "COM1: 7 (BUSY): the call was not made", "COMn: result: the call was not made", "7 (BUSY)",
       "result"},
      {"2", "", "", "COM1: no result within 2 s", "COMn: no result within n s", " 2 s", " n s"},
      {"60", "", " x", "COM1: no result: the wait was ended by a key", "COMn: no result: the wait was ended by a key",
       "", ""},
      {"60", "\r\nCONNECT 14400/ARQ\r\n", "", "COM1: CONNECT 14400/ARQ", "", "", ""},
  };
  std::set<int> codes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StatusAtWaits fake;
    std::vector<std::string> env = {"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"};
    if (!c.wait.empty()) env.push_back("DIALFRAG_WAIT=" + c.wait);
    fake.set_environment(env);
    fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
    fake.modem_says("\r\nOK\r\n", 10'000'000);
    fake.modem_says(c.answer, 3'490'000'000);
    Program program;
    fake.watched = &program.console;
    // The first key of `keys` ends the pause, the second the wait.
    fake.add_file("MODEM.INI", test::example_settings);
    fake.type("555\r", 3'000'000'000);
    for (char key : c.keys) fake.type(std::string(1, key), 3'000'000'000);
    int code = test::run_in_process(fake, program, {"-d"});
    codes.insert(code);
    EXPECT_EQ(code, c.line.find("CONNECT") == std::string::npos ? 1 : 0);
    EXPECT_EQ(test::screen_text(program.console, 1), c.line);
    if (said) {
      said->push_back(test::screen_text(program.console, 1));
      if (!fake.status.empty()) said->push_back(fake.status);
    }
    if (c.form.empty()) continue;
    std::string line = c.line;
    replace_all(line, "COM1", "COMn");
    if (!c.replace.empty()) replace_all(line, c.replace, c.by);
    EXPECT_EQ(line, c.form);
    expect_message(line, "the call's result in the ending's line");
    if (c.wait.empty()) continue;
    std::string waiting = fake.status;
    if (code == 1 && c.keys.empty()) {
      EXPECT_EQ(waiting, "COM1: waiting for the result, 1 s left");
      replace_all(waiting, "COM1", "COMn");
      replace_all(waiting, " 1 s", " s s");
      expect_message(waiting, "the wait on row 25");
    }
  }
  return codes;
}

// The call's result: its lines, the wait's row 25, a bad DIALFRAG_WAIT's
// warning, and exit code 1 in EXIT STATUS.
TEST(Manual, TheCallsResultAndTheWait) {
  std::set<int> codes = run_call_results();
  EXPECT_EQ(codes, (std::set<int>{0, 1}));
  EXPECT_TRUE(numbers_in(section("EXIT STATUS")).count(1)) << "EXIT STATUS lacks 1";
  expect_in_manual("DIALFRAG_WAIT=60 dialfrag -dq && start-the-game", "the script example");
  FakeHost fake;
  fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0", "DIALFRAG_WAIT=soon"});
  fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
  Program program;
  EXPECT_EQ(run_session(fake, program, "-d", "555\r"), 0);
  std::string warning = fake.stderr_out;
  ASSERT_TRUE(warning.ends_with("\n")) << warning;
  warning.pop_back();
  replace_all(warning, "=soon ", "=value ");
  expect_message(warning, "the warning for a bad DIALFRAG_WAIT");
  expect_in_manual("DIALFRAG_WAIT", "the variable");
}

// --- The README, HACKING and the notes beside the code -----------------------

// A file of the source tree, empty when it is missing.
std::string source_file(const std::string& relative) {
  std::ifstream file(std::string(DIALFRAG_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool source_exists(const std::string& relative) {
  return std::filesystem::exists(std::string(DIALFRAG_SOURCE_DIR) + "/" + relative);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The body rows of the first Markdown table under a heading, each as its
// cells; "\|" is a bar inside a cell.
std::vector<std::vector<std::string>> table_under(const std::string& doc, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = doc.find("\n" + heading + "\n");
  if (at == std::string::npos) return rows;
  std::istringstream lines(doc.substr(at + heading.size() + 2));
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) break;
    if (!line.starts_with("|")) {
      if (in_table) break;
      continue;
    }
    in_table = true;
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
        cell.push_back(line[++i]);
      } else if (line[i] == '|') {
        cells.push_back(trimmed(cell));
        cell.clear();
      } else {
        cell.push_back(line[i]);
      }
    }
    rows.push_back(cells);
  }
  if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);  // the header and its rule
  return rows;
}

// The README's short table of exit codes against what the program ends
// with: each row, known by its words, lists exactly the codes of its kind of
// ending, and each error named with its number is that error's text.
TEST(Readme, TheExitCodesAreTheProgramsOwn) {
  const std::string readme = source_file("README.md");
  std::vector<std::vector<std::string>> rows = table_under(readme, "## Exit codes");
  ASSERT_FALSE(rows.empty()) << "the README has no table under \"## Exit codes\"";

  FakeHost plain;
  plain.stdout_console = false;
  int normal = run_with_settings(plain, {"-x"});
  NoMemoryAtStartHost starved;
  starved.stdout_console = false;
  int start_failure = run_with_settings(starved, {"-d"});
  std::set<int> port_codes;
  std::set<std::string> reasons;
  run_port_failures(port_codes, reasons);
  std::set<int> error_numbers;
  for (ErrorKind kind : all_error_kinds) error_numbers.insert(error_number(kind));

  struct Kind {
    std::string words;  // what the row's second cell says
    std::set<int> codes;
    bool all;  // the row lists every one of them, not some
    int rows = 0;
  } kinds[] = {
      {"a normal ending", {normal}, true},
      {"did not reach its port", port_codes, true},
      {"standard output could not be written", output_loss_codes(), true},
      {"could not start", {start_failure}, true},
      {"the call was not made", {1}, true},
      {"a run-time error report", error_numbers, false},
  };
  for (const std::vector<std::string>& row : rows) {
    ASSERT_EQ(row.size(), 2u) << ::testing::PrintToString(row);
    SCOPED_TRACE(row[1]);
    std::set<int> listed = numbers_in(row[0]);
    Kind* kind = nullptr;
    for (Kind& k : kinds)
      if (row[1].find(k.words) != std::string::npos) kind = &k;
    ASSERT_NE(kind, nullptr) << "a row of no known kind of ending";
    ++kind->rows;
    if (kind->all) {
      EXPECT_EQ(listed, kind->codes) << "the codes of \"" << kind->words << "\"";
    } else {
      EXPECT_FALSE(listed.empty());
      for (int code : listed) EXPECT_TRUE(kind->codes.count(code)) << code << " is no error's number";
    }
    // An error named with its number, as in 53 `File not found`.
    static const std::regex named(R"((\d+) `([^`]+)`)");
    for (std::sregex_iterator it(row[1].begin(), row[1].end(), named), end; it != end; ++it) {
      int number = std::stoi((*it)[1]);
      EXPECT_TRUE(error_numbers.count(number)) << number << " is no error's number";
      EXPECT_EQ((*it)[2].str(), error_text(static_cast<ErrorKind>(number))) << "the text of " << number;
    }
  }
  for (const Kind& k : kinds) EXPECT_EQ(k.rows, 1) << "rows for \"" << k.words << "\"";
}

// The messages the README's troubleshooting table starts from, as the program
// makes them: each code span of its first column that begins with a port
// ("COM1: ...") matches a row-25 text or a last line of the program, "..."
// standing for any text (a path, a hint).
TEST(Readme, TroubleshootingQuotesTheProgramsMessages) {
  std::vector<std::string> said;
  // The ports' messages on row 25, for the failures the table lists.
  {
    ScriptedPortHost fake;
    RunScope scope(fake);
    DeviceWrite timed_out;
    timed_out.status = DeviceWrite::timed_out;
    DeviceWrite held = refused(DeviceWrite::held, EBUSY);
    held.holder = 4242;
    held.holder_name = "minicom";
    struct Case {
      DeviceWrite write;
      SerialPath where;
    } cases[] = {
        {refused(DeviceWrite::permission, EACCES, "dialout"), {"/dev/ttyUSB0", true}},
        {refused(DeviceWrite::missing, ENOENT), {"/dev/ttyUSB0", true}},
        {refused(DeviceWrite::missing, ENOENT), {"/dev/ttyS0", false}},
        {refused(DeviceWrite::no_device, EIO), {"/dev/ttyS1", false}},
        {held, {"/dev/ttyUSB0", true}},
        {refused(DeviceWrite::went_away, ENOENT), {"/dev/ttyUSB0", true}},
        {refused(DeviceWrite::own_terminal, 0), {"/dev/tty", true}},
        {timed_out, {"/dev/ttyUSB0", true}},
        {DeviceWrite{}, {"", true, true}},
    };
    for (const Case& c : cases) {
      fake.next = c.write;
      said.push_back(write_serial_port(1, c.where, "ATZ\r\n").status);
    }
  }
  // The no-reply notice, and the call's results.
  {
    StatusAtWaits fake;
    fake.set_environment({"PATH=/bin", "DIALFRAG_COM1=/dev/ttyUSB0"});
    fake.devices["/dev/ttyUSB0"] = test::modem_line_device();
    Program program;
    fake.watched = &program.console;
    run_session(fake, program, "-a", "\x1b");
    said.push_back(fake.status);
  }
  run_call_results(&said);

  const std::string readme = source_file("README.md");
  std::vector<std::vector<std::string>> rows = table_under(readme, "## Troubleshooting");
  ASSERT_FALSE(rows.empty()) << "the README has no table under \"## Troubleshooting\"";
  static const std::regex span("`([^`]+)`");
  int checked = 0;
  for (const std::vector<std::string>& row : rows) {
    ASSERT_FALSE(row.empty());
    for (std::sregex_iterator it(row[0].begin(), row[0].end(), span), end; it != end; ++it) {
      std::string quoted = (*it)[1];
      if (!std::regex_match(quoted, std::regex("COM[1-4]: .*"))) continue;
      // The quote as a pattern: "..." any text, a number of seconds any number.
      std::string pattern;
      for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted.compare(i, 3, "...") == 0) {
          pattern += ".*";
          i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(quoted[i])) || quoted[i] == ' ') {
          pattern.push_back(quoted[i]);
        } else {
          pattern += std::string("\\") + quoted[i];
        }
      }
      std::regex whole(std::regex_replace(pattern, std::regex(R"(\b60 s\b)"), "[0-9]+ s"));
      bool found = std::any_of(said.begin(), said.end(),
                               [&](const std::string& text) { return std::regex_match(text, whole); });
      EXPECT_TRUE(found) << "the README quotes `" << quoted << "`, which the program does not say; it says "
                         << ::testing::PrintToString(said);
      ++checked;
    }
  }
  EXPECT_GE(checked, 10) << "too few messages found: the reading is broken";
}

// Whether the text holds the word whole: no letter, digit, _ or - on either side.
bool holds_word(std::string_view text, std::string_view word) {
  auto part_of_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    std::size_t after = at + word.size();
    if ((at == 0 || !part_of_word(text[at - 1])) && (after == text.size() || !part_of_word(text[after]))) return true;
  }
  return false;
}

const char* const maintained_docs[] = {"README.md", "HACKING.md", "fuzz/README.md", "bench/README.md"};

// Every path into the tree that the documents name exists (placeholders such
// as <preset> and build output aside); every script they run is executable,
// and each option given to it (--name, or a NAME= in front) is one the
// script knows; every preset named is in CMakePresets.json.
TEST(Docs, NameOnlyScriptsOptionsAndPresetsThatExist) {
  const std::string presets = source_file("CMakePresets.json");
  ASSERT_FALSE(presets.empty());
  static const std::regex path(
      R"((?:^|[\s`(\[])((?:scripts|bench|fuzz|tests|src|doc|cmake|packaging|examples|\.ci)/[A-Za-z0-9_./-]*[A-Za-z0-9_]))");
  static const std::regex script(R"((?:^|[\s`(])((?:[A-Z_]+=\S*\s+)*)(scripts/[a-z0-9-]+|bench/run|\.ci/run)\b)");
  static const std::regex preset(R"(--preset[ =]([a-z]+))");
  for (const char* doc : maintained_docs) {
    SCOPED_TRACE(doc);
    std::istringstream lines(source_file(doc));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
      for (std::sregex_iterator it(line.begin(), line.end(), path), end; it != end; ++it) {
        std::string named = (*it)[1];
        EXPECT_TRUE(source_exists(named)) << "no " << named << " in the tree";
        ++checked;
      }
      for (std::sregex_iterator it(line.begin(), line.end(), script), end; it != end; ++it) {
        std::string name = (*it)[2];
        std::string text = source_file(name);
        ASSERT_FALSE(text.empty()) << "no script " << name;
        auto permissions = std::filesystem::status(std::string(DIALFRAG_SOURCE_DIR) + "/" + name).permissions();
        EXPECT_NE(permissions & std::filesystem::perms::owner_exec, std::filesystem::perms::none)
            << name << " is not executable";
        // The variables before it and the options after it, up to the end of
        // the command: a code span's end, a comment, a pipe, another command.
        std::istringstream variables((*it)[1].str());
        for (std::string assignment; variables >> assignment;) {
          std::string variable = assignment.substr(0, assignment.find('='));
          EXPECT_TRUE(holds_word(text, variable)) << name << " knows no " << variable;
        }
        std::string rest = line.substr(static_cast<std::size_t>(it->position(2) + it->length(2)));
        rest = rest.substr(0, rest.find_first_of("`#|&;)"));
        std::istringstream words(rest);
        for (std::string word; words >> word;) {
          if (!word.starts_with("--")) continue;
          word = word.substr(0, word.find_first_of("=,"));
          EXPECT_TRUE(holds_word(text, word)) << name << " has no option " << word;
        }
        ++checked;
      }
      for (std::sregex_iterator it(line.begin(), line.end(), preset), end; it != end; ++it) {
        std::string name = (*it)[1];
        EXPECT_NE(presets.find("\"name\": \"" + name + "\""), std::string::npos) << "no preset " << name;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0) << "nothing named: the reading is broken";
  }
}

// Every function, type or member that HACKING names in code (`take_in_events`,
// `Host::wait_input`, `print_line(console, text)`, `FakeHost`) is a word of
// the code in src/ or tests/ (or the name of one of its files). A lower-case
// word without an underscore is taken for a function only when it is called.
TEST(Hacking, NamesOnlyFunctionsThatExist) {
  std::set<std::string> words;
  static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
  for (const char* root : {"src", "tests"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(DIALFRAG_SOURCE_DIR) + "/" + root)) {
      if (!entry.is_regular_file()) continue;
      std::string name = entry.path().filename().string();
      words.insert(name.substr(0, name.find('.')));
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      std::string code = text.str();
      for (std::sregex_iterator it(code.begin(), code.end(), word), end; it != end; ++it) words.insert(it->str());
    }
  }
  ASSERT_GT(words.size(), 1000u);

  // The prose, without its fenced blocks of commands.
  std::string hacking;
  {
    std::istringstream lines(source_file("HACKING.md"));
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("```")) fenced = !fenced;
      else if (!fenced) hacking += line + "\n";
    }
  }
  ASSERT_FALSE(hacking.empty());
  // A code span (which may run over a line end) that is a name, qualified or
  // a member, perhaps called; a file name is not a function.
  static const std::regex span("`([^`]+)`");
  static const std::regex name_span(R"(([A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*)(\([^()]*\))?)");
  static const std::regex file_name(R"(.*\.(h|cpp|c|cmake|json|txt|md|in|supp|ini|INI))");
  static const std::regex looks_like_code(R"(.*(_|[a-z][A-Z]|^[A-Z][a-z]).*)");
  int checked = 0;
  for (std::sregex_iterator it(hacking.begin(), hacking.end(), span), end; it != end; ++it) {
    std::string code = squeeze((*it)[1].str());
    std::smatch parts;
    if (!std::regex_match(code, parts, name_span) || std::regex_match(code, file_name)) continue;
    bool called = parts[2].matched;
    std::string qualified = parts[1];
    static const std::regex component(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (std::sregex_iterator c(qualified.begin(), qualified.end(), component), cend; c != cend; ++c) {
      std::string name = c->str();
      bool all_capitals = std::none_of(name.begin(), name.end(),
                                       [](char ch) { return std::islower(static_cast<unsigned char>(ch)); });
      if (all_capitals || !(called || std::regex_match(name, looks_like_code))) continue;
      EXPECT_TRUE(words.count(name)) << "HACKING names `" << code << "`, but " << name
                                     << " is nowhere in src/ or tests/";
      ++checked;
    }
  }
  EXPECT_GT(checked, 50) << "too few names found: the reading is broken";
}

}  // namespace
}  // namespace dialfrag
