// The program drawn for terminals that are not all xterms: the bytes each
// terminfo entry gets, and the Linux console's screen, cell by cell and
// colour by colour, through a model of the console fed the same bytes.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/console_screen.h"
#include "support/e2e_checks.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"

namespace {

using namespace dialfrag::test;

// A run in a scratch directory, every port and the printer pointed there,
// with TERM set to the entry under test.
Launch launch_for(const TempDir& dir, std::vector<std::string> args, const std::string& term) {
  Launch run = launch_in(dir, std::move(args), dir.file("com1.txt"));
  for (const char* port : {"COM2", "COM3", "COM4"})
    run.env.push_back(std::string("DIALFRAG_") + port + "=" + dir.file(std::string(port) + ".txt"));
  run.env.push_back("DIALFRAG_PRN=" + dir.file("prn.txt"));
  std::erase_if(run.env, [](const std::string& entry) { return entry.starts_with("TERM="); });
  run.env.push_back("TERM=" + term);
  return run;
}

// What a run's screen showed after each step, when a test records it.
struct Shown {
  std::vector<TerminalCell> cells;  // row by row
  int row = 0, col = 0;
  bool cursor = false;
};
std::function<Shown(const PtySession&)> record_screen;
std::vector<Shown> steps_shown;

void step_done(const PtySession& s) {
  if (record_screen) steps_shown.push_back(record_screen(s));
}

// One key at a time, each taken and drawn before the next is sent, so that
// the bytes of a run do not depend on how keys and presents interleave.
void key(PtySession& s, const std::function<void()>& send) {
  std::size_t before = s.output().size();
  send();
  s.wait_until([&] { return s.output().size() > before; }, Millis(2000));
  s.wait_quiet(Millis(40));
  step_done(s);
}
void type(PtySession& s, std::string_view text) {
  for (char c : text) key(s, [&] { s.send_char(static_cast<unsigned char>(c)); });
}
void enter(PtySession& s) {
  key(s, [&] { s.send_key(VTERM_KEY_ENTER); });
}
void at_prompt(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("ATDT")) << s.screen_text();
  s.wait_quiet(Millis(100));
  step_done(s);
}

// The sessions whose bytes are compared. Each drives the program to its end.
struct Drive {
  std::string name;
  bool settings;
  std::vector<std::string> args;
  std::function<void(PtySession&)> drive;
};

void dial(PtySession& s) {
  at_prompt(s);
  type(s, "5551234");
  enter(s);
  ASSERT_TRUE(s.wait_for_text(connection_row)) << s.screen_text();
  s.wait_quiet(Millis(40));
  step_done(s);
  s.send_char(' ');
}

// The line editor: moves, insert mode (the cursor's other shape), deletes,
// then "Redo from start" until the text window has scrolled.
void edit_and_scroll(PtySession& s) {
  at_prompt(s);
  type(s, "5551234");
  for (int i = 0; i < 3; ++i) key(s, [&] { s.send_key(VTERM_KEY_LEFT); });
  key(s, [&] { s.send_key(VTERM_KEY_INS); });
  type(s, "99");
  key(s, [&] { s.send_key(VTERM_KEY_HOME); });
  key(s, [&] { s.send_key(VTERM_KEY_DEL); });
  key(s, [&] { s.send_key(VTERM_KEY_END); });
  key(s, [&] { s.send_key(VTERM_KEY_BACKSPACE); });
  key(s, [&] { s.send_key(VTERM_KEY_INS); });
  type(s, ",0");
  enter(s);
  // Each refusal takes two rows; eight of them scroll the window.
  for (int i = 0; i < 8; ++i) {
    type(s, "0,0");
    enter(s);
  }
  ASSERT_EQ(s.row_text(1).find("dialfrag"), std::string::npos) << "the window did not scroll:\n" << s.screen_text();
  key(s, [&] { s.send_char('c', VTERM_MOD_CTRL); });
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  s.wait_quiet(Millis(300));
  press_until_exit(s);
}

// A message about a port on row 25 (bright yellow), the key labels on and
// off over it, then the dial session to its end.
void port_message(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("ATDT")) << s.screen_text();
  s.wait_quiet(Millis(100));
  ASSERT_TRUE(s.output().find("COM2: No such file") != std::string::npos) << s.screen_text();
  step_done(s);
  type(s, "555");
  key(s, [&] { s.send_char('t', VTERM_MOD_CTRL); });
  key(s, [&] { s.send_char('t', VTERM_MOD_CTRL); });
  type(s, "1234");
  enter(s);
  ASSERT_TRUE(s.wait_for_text(connection_row)) << s.screen_text();
  s.wait_quiet(Millis(40));
  step_done(s);
  s.send_char(' ');
}

void error_report(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  s.wait_quiet(Millis(300));
  step_done(s);
  press_until_exit(s);
}

void answer(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text(answer_prompt)) << s.screen_text();
  s.wait_quiet(Millis(100));
  step_done(s);
  enter(s);
}

const std::vector<Drive>& drives() {
  static const std::vector<Drive> all = {
      {"Dial", true, {"-d"}, dial},
      {"EditAndScroll", true, {"-d"}, edit_and_scroll},
      {"ErrorReport", false, {"-x"}, error_report},
      {"PortMessage", true, {"-d"}, port_message},
      {"Answer", true, {"-a"}, answer},
      {"LongStatusBar", true, {"-d"}, dial},
  };
  return all;
}

// The bytes a session sends to a terminal of the entry.
std::string session_bytes(const Drive& d, const std::string& term, int* code = nullptr) {
  steps_shown.clear();
  TempDir dir;
  std::string settings = example_settings;
  if (d.name == "PortMessage") settings[0] = '2';
  // A modem type that makes the status bar longer than a row.
  if (d.name == "LongStatusBar")
    settings.replace(settings.find("ZYXEL"), 5, "ZYXEL U-1496E PLUS WITH THE V.32 TERBO AND V.FC UPGRADES,");
  if (d.settings) dir.write("MODEM.INI", settings);
  Launch run = launch_for(dir, d.args, term);
  // A path of the scratch directory, relative so that the message is the
  // same in every run.
  if (d.name == "PortMessage") {
    std::erase_if(run.env, [](const std::string& entry) { return entry.starts_with("DIALFRAG_COM2="); });
    run.env.push_back("DIALFRAG_COM2=no-such-dir/port");
  }
  PtySession s(run);
  d.drive(s);
  EXPECT_TRUE(s.wait_exit()) << s.screen_text();
  step_done(s);
  if (code) *code = s.exit_code();
  return s.output();
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) out += "\\e";
    else if (c < 0x20) out += "^" + std::string(1, static_cast<char>(c + 64));
    else out += static_cast<char>(c);
  }
  return out;
}

// ---- the xterm family: the bytes of before, byte for byte

// The sizes and FNV-1a hashes of the bytes these entries were sent before
// the display read anything but bce and cup from terminfo. A change to a
// screen on purpose changes them: the test prints the new figures.

struct Golden {
  std::string term;
  std::string drive;
  std::size_t size;
  uint64_t hash;
};
void PrintTo(const Golden& g, std::ostream* os) { *os << g.term << " " << g.drive; }

class SameBytes : public ::testing::TestWithParam<Golden> {};

TEST_P(SameBytes, AsBefore) {
  const Golden& g = GetParam();
  const Drive* d = nullptr;
  for (const Drive& each : drives())
    if (each.name == g.drive) d = &each;
  ASSERT_NE(d, nullptr);
  std::string bytes = session_bytes(*d, g.term);
  // The error report's address is where the code stands, which any change
  // to it moves: the same number of digits stands in for it.
  for (std::size_t at = bytes.find(" at address "); at != std::string::npos; at = bytes.find(" at address ", at + 1))
    for (std::size_t i = at + 12;
         i < bytes.size() && (std::isxdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ':'); ++i)
      if (bytes[i] != ':') bytes[i] = '0';
  std::printf("%s %s: %zu bytes, hash 0x%016llx\n", g.term.c_str(), g.drive.c_str(), bytes.size(),
              static_cast<unsigned long long>(fnv1a(bytes)));
  EXPECT_EQ(bytes.size(), g.size);
  EXPECT_EQ(fnv1a(bytes), g.hash) << visible(bytes);
}

INSTANTIATE_TEST_SUITE_P(TerminalKinds, SameBytes,
                         ::testing::Values(Golden{"xterm", "Dial", 514, 0x3b7907382c1b5a38},
                                           Golden{"xterm", "EditAndScroll", 1184, 0xbbc86eaf19332acc},
                                           Golden{"xterm", "ErrorReport", 138, 0x25ab2ff2ca578dd3},
                                           Golden{"xterm", "PortMessage", 820, 0xe43baa9245ae2840},
                                           Golden{"screen", "Dial", 2801, 0x0ae7436789790997},
                                           Golden{"screen", "EditAndScroll", 4273, 0x76ec85039c3d1b76},
                                           Golden{"screen", "ErrorReport", 2204, 0x4b63c444e0aa7559},
                                           Golden{"screen", "PortMessage", 3245, 0x3623093b3e23a6a8},
                                           Golden{"tmux", "Dial", 2801, 0x0ae7436789790997},
                                           Golden{"tmux", "EditAndScroll", 4273, 0x76ec85039c3d1b76},
                                           Golden{"tmux", "ErrorReport", 2204, 0x4b63c444e0aa7559},
                                           Golden{"tmux", "PortMessage", 3245, 0x3623093b3e23a6a8}),
                         [](const auto& info) { return info.param.term + info.param.drive; });

// ---- the Linux console

// What a terminal showed: every cell, the cursor.
Shown shown_by(int rows, int cols, const std::function<TerminalCell(int, int)>& cell, int row, int col, bool cursor) {
  Shown out;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) out.cells.push_back(cell(r, c));
  out.row = row;
  out.col = col;
  out.cursor = cursor;
  return out;
}

// The first difference a person would see: a glyph, a background, and the
// colour and blink of a glyph that is not a blank; the cursor where shown.
std::string difference(const Shown& want, const Shown& got) {
  for (std::size_t i = 0; i < want.cells.size() && i < got.cells.size(); ++i) {
    const TerminalCell &a = want.cells[i], &b = got.cells[i];
    const bool blank = a.glyph == " " || a.glyph.empty();
    if (a.glyph != b.glyph || a.bg != b.bg || (!blank && (a.fg != b.fg || a.blink != b.blink))) {
      return "row " + std::to_string(i / screen_cols + 1) + " column " + std::to_string(i % screen_cols + 1) +
             ": the model's \"" + a.glyph + "\" fg " + std::to_string(a.fg) + " bg " + std::to_string(a.bg) +
             (a.blink ? " blink" : "") + ", the console's \"" + b.glyph + "\" fg " + std::to_string(b.fg) + " bg " +
             std::to_string(b.bg) + (b.blink ? " blink" : "");
    }
  }
  if (want.cursor != got.cursor) return std::string("cursor ") + (got.cursor ? "shown" : "hidden") + " on the console";
  if (want.cursor && (want.row != got.row || want.col != got.col))
    return "cursor at " + std::to_string(got.row) + "," + std::to_string(got.col) + " on the console, the model's at " +
           std::to_string(want.row) + "," + std::to_string(want.col);
  return "";
}

std::string text_of(const Shown& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.cells.size(); ++i) {
    out += shown.cells[i].glyph;
    if (i % screen_cols == screen_cols - 1) out += "\n";
  }
  return out;
}

class LinuxConsole : public ::testing::TestWithParam<Drive> {};
void PrintTo(const Drive& d, std::ostream* os) { *os << d.name; }

// The model's cells as an xterm shows them (libvterm, which the rest of the
// suite checks against the model), and the console model fed the bytes the
// same session sends with TERM=linux, after every step, cell by cell and
// colour by colour.
TEST_P(LinuxConsole, ShowsTheModelAfterEveryStep) {
  const Drive& d = GetParam();
  record_screen = [](const PtySession& s) {
    return shown_by(
        screen_rows, screen_cols, [&](int r, int c) { return s.cell(r, c); }, s.cursor_row(), s.cursor_col(),
        s.cursor_visible());
  };
  session_bytes(d, "xterm-256color");
  std::vector<Shown> model = steps_shown;

  ConsoleScreen console;
  std::size_t fed = 0;
  record_screen = [&](const PtySession& s) {
    console.feed(std::string_view(s.output()).substr(fed));
    fed = s.output().size();
    return shown_by(
        screen_rows, screen_cols, [&](int r, int c) { return console.cell(r, c); }, console.cursor_row(),
        console.cursor_col(), console.cursor_visible());
  };
  std::string bytes = session_bytes(d, "linux");
  record_screen = nullptr;
  std::vector<Shown> shown = steps_shown;

  ASSERT_EQ(shown.size(), model.size()) << "the two runs took different steps";
  ASSERT_GE(shown.size(), 2u);
  std::printf("%s: %zu steps compared, %zu cells each\n", d.name.c_str(), shown.size(), shown[0].cells.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    std::string diff = difference(model[i], shown[i]);
    ASSERT_EQ(diff, "") << "after step " << i + 1 << " of " << shown.size() << "; the model:\n"
                        << text_of(model[i]) << "the console:\n"
                        << text_of(shown[i]);
  }
  EXPECT_EQ(console.unknown(), std::vector<std::string>{}) << "sequences the console does not know";
  EXPECT_EQ(console.scrolls_ignored(), 0) << "SU sent to the console";
  EXPECT_EQ(console.shapes_ignored(), 0) << "DECSCUSR sent to the console";

  // The bytes themselves: no SU, no DECSCUSR, no SGR 90 to 97.
  EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[[0-9]*S"))) << visible(bytes);
  EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[[0-9]* q"))) << visible(bytes);
  EXPECT_FALSE(std::regex_search(bytes, std::regex("\x1b\\[([0-9]*;)*9[0-7][;m]"))) << visible(bytes);
  // At the end the console's own cursor, shown.
  EXPECT_EQ(console.cursor_shape(), 0);
  EXPECT_TRUE(console.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(TerminalKinds, LinuxConsole, ::testing::ValuesIn(drives()),
                         [](const auto& info) { return info.param.name; });

// Every SGR that makes a bright foreground has bold with it, and the first
// one after it that makes a normal foreground turns bold off again.
TEST(LinuxConsoleBytes, BrightIsBoldAndNeverSticks) {
  const Drive* d = nullptr;
  for (const Drive& each : drives())
    if (each.name == "PortMessage") d = &each;
  std::string bytes = session_bytes(*d, "linux");
  std::regex sgr("\x1b\\[([0-9;]*)m");
  bool bold = false;
  int bright_pens = 0, normal_after_bright = 0;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), sgr); it != std::sregex_iterator(); ++it) {
    std::string params = (*it)[1];
    std::vector<int> n;
    std::size_t at = 0;
    do {
      std::size_t semi = params.find(';', at);
      std::string part = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      n.push_back(part.empty() ? 0 : std::stoi(part));
      at = semi == std::string::npos ? params.size() + 1 : semi + 1;
    } while (at <= params.size());
    bool was_bold = bold;
    bool normal_colour = false;
    for (int v : n) {
      if (v == 0) bold = false;
      if (v == 1) bold = true;
      if (v == 22) bold = false;
      if (v >= 30 && v <= 37) normal_colour = true;
    }
    if (bold && !was_bold) ++bright_pens;
    if (was_bold && !bold) ++normal_after_bright;
    if (normal_colour && was_bold)
      EXPECT_FALSE(bold && !std::count(n.begin(), n.end(), 1)) << "bold kept: " << visible((*it)[0]);
  }
  EXPECT_GT(bright_pens, 0) << "no bright cell drawn: " << visible(bytes);
  EXPECT_GT(normal_after_bright, 0) << visible(bytes);
}

// Insert mode's lower half block is the console's CSI ? 4 c, the underline
// its CSI ? 2 c, and the ending gives it back its own shape.
TEST(LinuxConsoleBytes, CursorShapesAreTheConsoles) {
  const Drive* d = nullptr;
  for (const Drive& each : drives())
    if (each.name == "EditAndScroll") d = &each;
  std::string bytes = session_bytes(*d, "linux");
  std::size_t half = bytes.find("\x1b[?4c");
  ASSERT_NE(half, std::string::npos) << visible(bytes);
  EXPECT_NE(bytes.find("\x1b[?2c"), std::string::npos) << visible(bytes);
  EXPECT_LT(bytes.find("\x1b[?2c"), half);
  EXPECT_NE(bytes.find("\x1b[?2c", half), std::string::npos) << "underline again after insert mode";
  std::size_t own = bytes.rfind("\x1b[?0c");
  ASSERT_NE(own, std::string::npos) << visible(bytes);
  EXPECT_GT(own, bytes.rfind("\x1b[?4c"));
  EXPECT_GT(own, bytes.rfind("\x1b[?2c"));
  EXPECT_GE(own + 20, bytes.size()) << "the console's own shape is not the ending's: " << visible(bytes.substr(own));
}

// A signal's put-back on the console: its own cursor shape, never DECSCUSR;
// a stop puts it back the same way.
TEST(LinuxConsoleBytes, StopAndSignalPutTheConsolesCursorBack) {
  TempDir dir;
  dir.write("MODEM.INI", example_settings);
  PtySession s(launch_for(dir, {"-d"}, "linux"));
  at_prompt(s);
  ASSERT_EQ(kill(s.pid(), SIGTSTP), 0);
  ASSERT_TRUE(s.wait_stopped()) << s.screen_text();
  std::size_t stopped_at = s.output().size();
  EXPECT_NE(s.output().rfind("\x1b[?0c"), std::string::npos) << visible(s.output());
  EXPECT_EQ(s.cursor_visible(), true);
  ASSERT_EQ(kill(s.pid(), SIGCONT), 0);
  ASSERT_TRUE(s.wait_until([&] { return s.output().find("\x1b[?2c", stopped_at) != std::string::npos; }))
      << visible(s.output().substr(stopped_at));
  ASSERT_EQ(kill(s.pid(), SIGTERM), 0);
  expect_clean_ending(s, 128 + SIGTERM);
  EXPECT_GT(s.output().rfind("\x1b[?0c"), s.output().rfind("\x1b[?2c")) << visible(s.output());
  EXPECT_FALSE(std::regex_search(s.output(), std::regex("\x1b\\[[0-9]* q"))) << visible(s.output());
}

// ---- terminals that cannot be drawn on

// A hardcopy entry (lpr, tty33) or a generic one (unknown), which terminfo
// refuses to set up though it has it, is a terminal without cup: the bytes
// a redirected run writes, no sequence, no question.
class Hardcopy : public ::testing::TestWithParam<std::string> {};

TEST_P(Hardcopy, GetsTheBytesOfARedirectedRun) {
  auto run_with_keys = [](const std::string& term, bool piped) {
    TempDir dir;
    dir.write("MODEM.INI", example_settings);
    Launch run = launch_for(dir, {"-d"}, term);
    run.stdout_pipe = piped;
    PtySession s(run);
    auto bytes = [&]() -> const std::string& { return piped ? s.stdout_bytes() : s.output(); };
    EXPECT_TRUE(s.wait_until([&] { return bytes().find("\r\nATDT") != std::string::npos; })) << bytes();
    s.send_bytes("5551234\r");
    EXPECT_TRUE(s.wait_until([&] { return bytes().find(connection_row) != std::string::npos; })) << bytes();
    s.send_char(' ');
    expect_clean_ending(s, 0);
    EXPECT_EQ(dir.read("com1.txt"), "ATZ\r\n57600\r\nATDT5551234\r\n");
    return bytes();
  };
  std::string redirected = run_with_keys("xterm-256color", true);
  std::string shown = run_with_keys(GetParam(), false);
  EXPECT_EQ(shown, redirected);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << visible(shown);
}

INSTANTIATE_TEST_SUITE_P(TerminalKinds, Hardcopy, ::testing::Values("lpr", "tty33", "unknown"),
                         [](const auto& info) { return info.param; });

}  // namespace
