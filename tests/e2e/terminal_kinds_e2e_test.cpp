// The program drawn for terminals that are not all xterms: the bytes each
// terminfo entry gets, and the Linux console's screen, cell by cell and
// colour by colour, through a model of the console fed the same bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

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

// One key at a time, each taken and drawn before the next is sent, so that
// the bytes of a run do not depend on how keys and presents interleave.
void key(PtySession& s, const std::function<void()>& send) {
  std::size_t before = s.output().size();
  send();
  s.wait_until([&] { return s.output().size() > before; }, Millis(2000));
  s.wait_quiet(Millis(40));
}
void type(PtySession& s, std::string_view text) {
  for (char c : text) key(s, [&] { s.send_char(static_cast<unsigned char>(c)); });
}
void enter(PtySession& s) {
  key(s, [&] { s.send_key(VTERM_KEY_ENTER); });
}
void at_prompt(PtySession& s) {
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(10) == "ATDT" && s.cursor_visible(); })) << s.screen_text();
  s.wait_quiet(Millis(40));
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
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  s.wait_quiet(Millis(40));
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
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).starts_with("COM2:") && s.cursor_visible(); }))
      << s.screen_text();
  s.wait_quiet(Millis(40));
  type(s, "555");
  key(s, [&] { s.send_char('t', VTERM_MOD_CTRL); });
  key(s, [&] { s.send_char('t', VTERM_MOD_CTRL); });
  type(s, "1234");
  enter(s);
  ASSERT_TRUE(s.wait_for_row(12, connection_row)) << s.screen_text();
  s.wait_quiet(Millis(40));
  s.send_char(' ');
}

void error_report(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_text();
  s.wait_quiet(Millis(300));
  press_until_exit(s);
}

const std::vector<Drive>& drives() {
  static const std::vector<Drive> all = {
      {"Dial", true, {"-d"}, dial},
      {"EditAndScroll", true, {"-d"}, edit_and_scroll},
      {"ErrorReport", false, {"-x"}, error_report},
      {"PortMessage", true, {"-d"}, port_message},
  };
  return all;
}

// The bytes a session sends to a terminal of the entry.
std::string session_bytes(const Drive& d, const std::string& term, int* code = nullptr) {
  TempDir dir;
  if (d.settings) dir.write("MODEM.INI", d.name == "PortMessage" ? "2" + example_settings.substr(1) : example_settings);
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
                                           Golden{"xterm", "PortMessage", 866, 0xacab3572d6335b99},
                                           Golden{"screen", "Dial", 2801, 0x0ae7436789790997},
                                           Golden{"screen", "EditAndScroll", 4273, 0x76ec85039c3d1b76},
                                           Golden{"screen", "ErrorReport", 2204, 0x4b63c444e0aa7559},
                                           Golden{"screen", "PortMessage", 3150, 0xd79fb964edfa83a7},
                                           Golden{"tmux", "Dial", 2801, 0x0ae7436789790997},
                                           Golden{"tmux", "EditAndScroll", 4273, 0x76ec85039c3d1b76},
                                           Golden{"tmux", "ErrorReport", 2204, 0x4b63c444e0aa7559},
                                           Golden{"tmux", "PortMessage", 3150, 0xd79fb964edfa83a7}),
                         [](const auto& info) { return info.param.term + info.param.drive; });

}  // namespace
