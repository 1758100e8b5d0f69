// The console of a run: the screen model the program prints into, the
// keyboard with its buffer and key-press watch, and the link to the terminal
// that shows the screen and sends the keys. The program frame makes one for
// each run, fresh, and every console operation takes it first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "terminal/display.h"
#include "terminal/result_codes.h"
#include "terminal/terminal_link.h"

namespace dialfrag {

// A key of the keyboard buffer: (c, 0) for a character code c, (0, k) for an
// extended key k, (0, 0) for Ctrl-Break.
struct KeyCode {
  uint8_t ch = 0;
  uint8_t ext = 0;
  friend bool operator==(KeyCode a, KeyCode b) { return a.ch == b.ch && a.ext == b.ext; }
};

// The PC keyboard: the keyboard buffer, with its front as the look-ahead, the
// requests the key-press watch leaves, the hold and the pause.
struct Keyboard {
  std::deque<KeyCode> buffer;
  bool hold_request = false;
  bool printer_request = false;
  bool hold = false;
  bool pause_running = false;
};

// What a modem line has said, for row 25: the port it is, the line being
// received, and the last line shown with how often it came in a row; the
// call's result once it has come (a CONNECT at any time, or the first
// result after the call command), and while the program waits for it, what
// row 25 says about the wait and the word that came since the call.
struct LineWords {
  std::string label;
  std::string partial;
  std::string last;
  int repeats = 0;
  bool counting = false;
  ModemResult result = ModemResult::none;
  std::string result_text;  // as row 25 shows it: "BUSY", "18 (CONNECT)"
  std::string wait_note;    // "waiting for the result, 57 s left"
  std::string since_call;   // the last word shown since the call command went out
};

struct Console {
  Screen screen;
  int row = 1;  // print position: row 1..25, column 1..81
  int col = 1;
  uint8_t attr = 0x07;
  bool key_labels = false;
  bool printer_copy = false;
  bool stdin_console = true;
  bool stdout_console = true;
  int stdout_column = 1;  // fit rule column when standard output is not the console
  // The lowest row that output or a report has written since the last clear
  // (0: none); the ending puts the cursor below it for the shell's prompt.
  int lowest_written = 0;
  bool status_set = false;  // row 25 has a status text while the key labels are off
  LineWords words;
  Keyboard keyboard;
  TerminalLink link;  // the terminal: what it shows, what it sends, what it was asked
};

}  // namespace dialfrag
