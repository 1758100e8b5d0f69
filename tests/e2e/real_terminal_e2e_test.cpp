// The program in terminals that nobody here wrote: tmux, and GNU screen run
// inside tmux. Neither has background colour erase. tmux's capture-pane
// reads every cell back with its colours, as a person sees the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/erase_check.h"
#include "support/pty_harness.h"
#include "support/screen_texts.h"

namespace {

using namespace dialfrag::test;
using Clock = std::chrono::steady_clock;

std::string shell_word(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a program to its end; returns what it wrote to standard output (with
// `capture`; else that goes to /dev/null, so that a daemon it leaves behind
// holds no pipe of ours).
std::string run_tool(const std::vector<std::string>& argv, bool capture = true) {
  int out[2] = {-1, -1};
  if (capture && pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  CStrings args(argv);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(capture ? out[1] : null, 1);
    dup2(null, 2);
    execvp(args.data()[0], args.data());
    _exit(127);
  }
  std::string text;
  if (capture) {
    close(out[1]);
    read_waiting(out[0], text);  // a blocking read: to the end
    close(out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

// One cell of the pane: its character and background (ANSI colour number,
// -1 for the terminal's default).
struct PaneCell {
  std::string glyph;
  int bg = -1;
};
using PaneRow = std::vector<PaneCell>;

// The rows of `capture-pane -p -e -N`: text with SGR sequences, whose colours
// carry on from row to row.
std::vector<PaneRow> parse_pane(const std::string& text) {
  std::vector<PaneRow> rows(1);
  int bg = -1;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_of("ABCDEFGHJKSTfhlmnr", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') bg = background_after_sgr(std::string_view(text).substr(i + 2, end - i - 2), bg);
      i = end + 1;
    } else {
      size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      rows.back().push_back({text.substr(i, length), bg});
      i += length;
    }
  }
  return rows;
}

std::string row_text(const std::vector<PaneRow>& rows, int row) {
  std::string text;
  if (row >= 1 && row <= static_cast<int>(rows.size()))
    for (const PaneCell& cell : rows[static_cast<size_t>(row - 1)]) text += cell.glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The cells of a row that do not have the background, as "column:colour".
std::string cells_not_in(const std::vector<PaneRow>& rows, int row, int first_col, int bg) {
  std::string wrong;
  const PaneRow& cells = rows[static_cast<size_t>(row - 1)];
  for (int col = first_col; col <= screen_cols; ++col) {
    int shown = col <= static_cast<int>(cells.size()) ? cells[static_cast<size_t>(col - 1)].bg : -1;
    if (shown != bg) wrong += " " + std::to_string(col) + ":" + std::to_string(shown);
  }
  return wrong;
}

// A tmux server of its own on an 80 x 25 window that runs one command.
class Tmux {
 public:
  Tmux(const TempDir& dir, const std::string& command) : socket_(dir.file("tmux.socket")) {
    run_tool(
        {"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command},
        false);
  }
  ~Tmux() { run_tool({"tmux", "-S", socket_, "kill-server"}, false); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  void keys(const std::string& keys) { run_tool({"tmux", "-S", socket_, "send-keys", "-t", "t", keys}, false); }
  std::vector<PaneRow> pane() {
    return parse_pane(run_tool({"tmux", "-S", socket_, "capture-pane", "-p", "-e", "-N", "-t", "t"}));
  }
  // The cursor, "column,row" from 1.
  std::string cursor() {
    std::string at = run_tool({"tmux", "-S", socket_, "display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y}"});
    size_t comma = at.find(',');
    if (comma == std::string::npos) return at;
    return std::to_string(std::atoi(at.c_str()) + 1) + "," + std::to_string(std::atoi(at.c_str() + comma + 1) + 1);
  }

  // Polls the pane until the condition holds; between polls `nudge` may
  // press a key.
  bool wait_for(const std::function<bool(const std::vector<PaneRow>&)>& condition, Millis timeout,
                const std::function<void()>& nudge = {}) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      if (condition(pane())) return true;
      if (Clock::now() >= deadline) return false;
      if (nudge) nudge();
      poll(nullptr, 0, 50);
    }
  }

 private:
  std::string socket_;
};

struct TerminalCase {
  std::string name;
  bool inside_screen;
};
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class RealTerminal : public ::testing::TestWithParam<TerminalCase> {
 protected:
  RealTerminal() { dir.write("MODEM.INI", example_settings); }

  // The program under a shell that writes its prompt once it has ended. The
  // terminal does not echo (the program puts that mode back as it found it),
  // so that a key pressed after the program's last read leaves no trace.
  std::string command() const {
    std::string program;
    for (const std::string& word : wrapper_words()) program += shell_word(word) + " ";
    program += shell_word(binary_path()) + " -d";
    std::string shell = "cd " + shell_word(dir.path()) +
                        " && stty -echo && LANG=C.UTF-8 DIALFRAG_COM1=" + shell_word(dir.file("com1.txt")) + " " +
                        program + "; printf 'shell$ '; exec sleep 120";
    if (!GetParam().inside_screen) return "sh -c " + shell_word(shell);
    std::string screens = dir.file("screens");
    mkdir(screens.c_str(), 0700);
    dir.write("screenrc", "startup_message off\nautodetach off\n");
    return "SCREENDIR=" + shell_word(screens) + " screen -c " + shell_word(dir.file("screenrc")) + " sh -c " +
           shell_word(shell);
  }

  TempDir dir;
};

// A break at the number prompt: every cell keeps the PC's colours (the
// status bar grey to its end, the rest black), the report stays, and the
// shell's prompt comes on the row below the status bar.
TEST_P(RealTerminal, BreakLeavesAColouredScreenAndThePromptBelowIt) {
  Tmux tmux(dir, command());
  Millis timeout = scaled_timeout(Millis(10000));
  ASSERT_TRUE(tmux.wait_for([](const auto& rows) { return row_text(rows, 10) == "ATDT"; }, timeout))
      << "no number prompt";
  tmux.keys("555");
  ASSERT_TRUE(tmux.wait_for([](const auto& rows) { return row_text(rows, 10) == "ATDT555"; }, timeout));
  tmux.keys("C-c");
  ASSERT_TRUE(
      tmux.wait_for([](const auto& rows) { return row_text(rows, 11) == "Hit any key to return to system"; }, timeout));
  // Keys typed in the report's short delay are dropped: pressed until the shell speaks.
  auto prompt_shown = [](const auto& rows) {
    for (int row = 1; row <= screen_rows; ++row)
      if (row_text(rows, row).find("shell$") != std::string::npos) return true;
    return false;
  };
  auto pressed = Clock::now() - Millis(1000);
  auto press_now_and_then = [&] {
    if (Clock::now() - pressed < Millis(300)) return;
    tmux.keys("x");
    pressed = Clock::now();
  };
  ASSERT_TRUE(tmux.wait_for(prompt_shown, timeout, press_now_and_then)) << "the program did not end";

  std::vector<PaneRow> rows = tmux.pane();
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(row_text(rows, 24), "shell$");
  EXPECT_EQ(row_text(rows, 10), "ATDT555*Break*");
  EXPECT_EQ(row_text(rows, 11), "Hit any key to return to system");
  EXPECT_EQ(row_text(rows, 23), status_bar);
  EXPECT_EQ(cells_not_in(rows, 23, 1, 7), "") << "status bar cells not grey";
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(cells_not_in(rows, row, 1, 0), "") << "row " << row << " not black";
  EXPECT_EQ(tmux.cursor(), "8,24");
  EXPECT_EQ(dir.read("com1.txt"), "ATZ\r\n57600\r\n");
}

INSTANTIATE_TEST_SUITE_P(RealTerminal, RealTerminal,
                         ::testing::Values(TerminalCase{"Tmux", false}, TerminalCase{"ScreenInTmux", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
