// Character output on arbitrary bytes at arbitrary print positions. The
// screen operations run on the fake host next to a small model of the text
// screen's rules written separately below; after every operation the cells,
// the print position and the attribute must be the model's, the position
// must be valid (row 1 to 25, column 1 to 81), and row 25 may only change by
// printing on it, clearing, or the key-label line (never by a scroll). Every
// present_screen is checked with a terminal emulator fed what the display
// wrote: it must show the model's cells, colours and cursor in the part that
// fits, whatever the terminal's size; a terminal without background colour
// erase must get no erase while the background is coloured. Time passes only
// at the present operation, 50 ms each; the terminal hears a bell at most
// once per 100 ms.
//
// Input: a flags byte (bit 0: standard output is not the console; bit 1: a
// terminal of the size in the next two bytes, else 25 x 80; bit 2: the
// terminal has no background colour erase), then operations, each an
// operation byte and its arguments.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/lifecycle.h"
#include "console/screen.h"
#include "support/erase_check.h"
#include "support/fake_host.h"
#include "support/fuzz_check.h"
#include "support/terminal_check.h"

namespace dialfrag::fuzz {
namespace {

constexpr int rows = 25, cols = 80, window = 24;
constexpr Nanos bell_interval = 100'000'000;
constexpr Nanos present_step = 50'000'000;  // the time that passes at each present operation

// The text screen as the rules describe it.
struct Model {
  Cell cells[rows][cols];
  int row = 1, col = 1;
  int sys_row = 1, sys_col = 1;
  uint8_t attr = 0x07;
  bool labels = false;
  bool stdout_console = true;
  int stdout_column = 1;
  std::string stdout_bytes;
  int bells = 0;                     // bells the terminal hears
  Nanos now = 0;                     // the host's clock
  Nanos last_bell = -bell_interval;  // when the last one was heard
  bool touched_row_25 = false;       // a byte was stored on row 25, or it was redrawn, during the operation

  Cell& at(int r, int c) { return cells[r - 1][c - 1]; }

  void blank(int r) { std::fill(cells[r - 1], cells[r], Cell{' ', attr}); }
  void draw_row_25() {
    touched_row_25 = true;
    blank(rows);
    if (!labels) return;
    for (int key = 1; key <= 10; ++key) {
      int c = 1 + (key - 1) * 8;
      if (key == 10) {
        at(rows, c).ch = '1';
        at(rows, c + 1).ch = '0';
      } else {
        at(rows, c).ch = static_cast<uint8_t>('0' + key);
      }
    }
  }
  void scroll() {
    std::memmove(cells[0], cells[1], sizeof cells[0] * (window - 1));
    blank(window);
  }
  void screen_line_end() {
    col = 1;
    if (row == rows) {
      scroll();
      row = window;
    } else if (row == window) {
      scroll();
    } else {
      ++row;
    }
  }
  void line_end() {
    if (!stdout_console) {
      stdout_bytes += "\r\n";
      stdout_column = 1;
      return;
    }
    screen_line_end();
  }
  void store(uint8_t byte) {
    if (col == 81) screen_line_end();
    if (row == rows) touched_row_25 = true;
    at(row, col) = Cell{byte, attr};
    ++col;
  }
  static bool in_window(int r) { return r >= 1 && r <= window; }

  void output(uint8_t byte) {
    if (!stdout_console) {
      if (byte == 13 || byte == 10) return line_end();
      stdout_bytes.push_back(static_cast<char>(byte));
      ++stdout_column;
      return;
    }
    switch (byte) {
      case 13:
      case 10: return line_end();
      case 7:
        if (now - last_bell < bell_interval) return;
        ++bells;
        last_bell = now;
        return;
      case 9:
        do store(' ');
        while (col != 9 && col != 17 && col != 25 && col != 33 && col != 41 && col != 49 && col != 57 && col != 65 &&
               col != 73 && col != 81);
        return;
      case 11: row = col = 1; return;
      case 12:
        for (int r = 1; r <= window; ++r) blank(r);
        draw_row_25();
        row = col = 1;
        return;
      case 28:
        if (col < 80) ++col;
        else if (in_window(row) && in_window(row + 1)) ++row, col = 1;
        return;
      case 29:
        if (col > 1) --col;
        else if (in_window(row) && in_window(row - 1)) --row, col = 80;
        return;
      case 30:
        if (in_window(row) && in_window(row - 1)) --row;
        return;
      case 31:
        if (in_window(row) && in_window(row + 1)) ++row;
        return;
      default: store(byte);
    }
  }
  void print(const std::string& text, bool with_line_end) {
    int column = stdout_console ? col : stdout_column;
    if (static_cast<int>(text.size()) > 81 - column && column != 1) line_end();
    for (unsigned char c : text) output(c);
    if (with_line_end) line_end();
  }
};

Model model;

std::string cell_text(Cell c) { return "byte " + std::to_string(c.ch) + " attr " + std::to_string(c.attr); }

void compare(const Console& console, const char* op) {
  FUZZ_CHECK(console.row >= 1 && console.row <= 25 && console.col >= 1 && console.col <= 81,
             std::string(op) + ": print position " + std::to_string(console.row) + "," + std::to_string(console.col));
  FUZZ_CHECK(console.row == model.row && console.col == model.col,
             std::string(op) + ": print position " + std::to_string(console.row) + "," + std::to_string(console.col) +
                 ", the rules give " + std::to_string(model.row) + "," + std::to_string(model.col));
  FUZZ_CHECK(console.attr == model.attr, std::string(op) + ": attribute " + std::to_string(console.attr) +
                                             ", the rules give " + std::to_string(model.attr));
  if (same_bytes(console.screen.cells, model.cells, sizeof model.cells)) return;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      FUZZ_CHECK(console.screen.cells[r - 1][c - 1] == model.at(r, c),
                 std::string(op) + ": cell " + std::to_string(r) + "," + std::to_string(c) + " holds " +
                     cell_text(console.screen.cells[r - 1][c - 1]) + ", the rules give " + cell_text(model.at(r, c)));
}

}  // namespace
}  // namespace dialfrag::fuzz

using namespace dialfrag;
using namespace dialfrag::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const uint8_t flags = in.byte();
  test::FakeHost fake;
  fake.stdin_console = false;
  fake.stdout_console = !(flags & 1);
  if (flags & 2) {
    fake.rows = 1 + in.byte() % 30;
    fake.cols = 1 + in.byte() % 100;
  }
  fake.erases_in_colour = !(flags & 4);
  RunScope scope(fake);
  Console console;
  start_console(console);
  test::TerminalCheck terminal(fake.rows, fake.cols);
  int bells_heard = 0;

  model = Model{};
  model.stdout_console = fake.stdout_console;

  std::string sent;  // what the display wrote, kept on a terminal without bce
  auto present = [&] {
    present_screen(console);
    for (char c : fake.terminal_out) bells_heard += c == '\a';
    if (!fake.erases_in_colour) sent += fake.terminal_out;
    FUZZ_CHECK(bells_heard == model.bells,
               "bells: " + std::to_string(bells_heard) + " sounded, the rules give " + std::to_string(model.bells));
    terminal.feed(fake.terminal_out);
    if (console.screen.used) {
      std::string difference = terminal.difference(console.screen);
      FUZZ_CHECK(difference.empty(), difference);
    }
  };

  while (!in.empty()) {
    const uint8_t op = in.byte();
    Cell row_25[cols];
    std::memcpy(row_25, console.screen.cells[rows - 1], sizeof row_25);
    model.touched_row_25 = false;
    const char* name = "";
    switch (op % 16) {
      case 0: {
        name = "move_cursor";
        int r = 1 + in.byte() % 25, c = 1 + in.byte() % 80;
        if (model.labels && r == 25) continue;  // refused with error 5: another target's matter
        move_cursor(console, r, c);
        model.row = model.sys_row = r;
        model.col = model.sys_col = c;
        break;
      }
      case 1: {
        name = "set_colours";
        int fg = in.byte() % 32, bg = in.byte() % 16;
        set_colours(console, fg, bg);
        model.attr = static_cast<uint8_t>((bg % 8) * 16 + fg % 16 + (fg >= 16 ? 128 : 0));
        break;
      }
      case 2:
      case 3: {
        name = op % 16 == 2 ? "print_text" : "print_line";
        std::string text = in.bytes(in.byte());
        if (op % 16 == 2) print_text(console, text);
        else print_line(console, text);
        model.print(text, op % 16 == 3);
        break;
      }
      case 4:
      case 5: {
        name = "output_byte";
        uint8_t b = in.byte();
        output_byte(console, b);
        model.output(b);
        break;
      }
      case 6:
        name = "toggle_key_labels";
        toggle_key_labels(console);
        model.labels = !model.labels;
        model.draw_row_25();
        break;
      case 7:
        name = "clear_screen";
        clear_screen(console);
        for (int r = 1; r <= window; ++r) model.blank(r);
        model.draw_row_25();
        model.row = model.col = model.sys_row = model.sys_col = 1;
        break;
      case 8:
        name = "line_end";
        line_end(console);
        model.line_end();
        break;
      case 9:
        name = "echo_byte";
        {
          uint8_t b = in.byte();
          echo_byte(console, b);
          model.store(b);
        }
        break;
      case 10:
        name = "echo_line_end";
        echo_line_end(console);
        model.screen_line_end();
        break;
      case 11: {
        name = "reclaim_console";
        int r = 1 + in.byte() % 25, c = 1 + in.byte() % 80;
        release_console(console);
        reclaim_console(console, r, c);
        model.row = model.sys_row = r;
        model.col = model.sys_col = c;
        if (r == rows) model.screen_line_end();
        break;
      }
      case 12:
        name = "show_cursor";
        show_cursor(console, in.byte() & 1 ? CursorShape::half_block : CursorShape::underline);
        model.sys_row = model.row;
        model.sys_col = model.col;
        break;
      case 13:
        name = "hide_cursor";
        hide_cursor(console);
        break;
      case 14: {
        name = "resize";
        fake.rows = 1 + in.byte() % 30;
        fake.cols = 1 + in.byte() % 100;
        terminal.resize(fake.rows, fake.cols);
        redraw_screen(console);
        break;
      }
      default:
        name = "present_screen";
        fake.clock += present_step;
        model.now = fake.clock;
        break;
    }
    compare(console, name);
    FUZZ_CHECK(console.screen.sys_row == model.sys_row && console.screen.sys_col == model.sys_col,
               std::string(name) + ": system cursor " + std::to_string(console.screen.sys_row) + "," +
                   std::to_string(console.screen.sys_col) + ", the rules give " + std::to_string(model.sys_row) + "," +
                   std::to_string(model.sys_col));
    if (!model.touched_row_25)
      FUZZ_CHECK(same_bytes(row_25, console.screen.cells[rows - 1], sizeof row_25),
                 std::string(name) + ": row 25 changed without being printed on");
    if (op % 16 == 15 || op % 16 == 11 || op % 16 == 14) present();
  }
  present();
  // An erase stays in what was sent, so one reading at the end finds any.
  std::string erase = test::erase_in_colour(sent);
  FUZZ_CHECK(erase.empty(), "an erase while the background is coloured, on a terminal without bce: " + erase);
  FUZZ_CHECK(fake.stdout_out == model.stdout_bytes,
             "standard output [" + shown(fake.stdout_out) + "], the rules give [" + shown(model.stdout_bytes) + "]");
  finish_console(console);
  return 0;
}
