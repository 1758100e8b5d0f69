// The console of a run: the screen model the program prints into, the
// keyboard with its buffer and key-press watch, and the display's record of
// what the terminal shows. The program frame makes one for each run, fresh,
// and every console operation takes it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/host.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"

namespace dialfrag {

// A key of the keyboard buffer: (c, 0) for a character code c, (0, k) for an
// extended key k, (0, 0) for Ctrl-Break.
struct KeyCode {
  uint8_t ch = 0;
  uint8_t ext = 0;
  friend bool operator==(KeyCode a, KeyCode b) { return a.ch == b.ch && a.ext == b.ext; }
};

// Where the kitty keyboard protocol's query stands: not asked (no terminal),
// asked with its fence, the fence answered, or given up on.
enum class Fence : uint8_t { none, asked, answered, silent };

// Standard input that is not the console is read a block at a time.
inline constexpr std::size_t stdin_block_size = 65536;

struct Keyboard {
  std::deque<KeyCode> buffer;  // the keyboard buffer; its front is the look-ahead
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  Nanos escape_deadline = 0;  // when bytes the decoder holds settle as keys
  bool terminal_ended = false;
  // Input typed while the terminal was still (or again) in its own mode is
  // being taken in: its line discipline has turned Enter into a line feed.
  bool cooked_input = false;

  bool hold_request = false;
  bool printer_request = false;
  bool hold = false;
  bool pause_running = false;

  Fence fence = Fence::none;
  // The fence's answer has not come (whatever was decided without it), and
  // how long an ending waits for it and for cursor reports still owed.
  bool fence_owed = false;
  Nanos owed_until = 0;
  bool kitty_spoken = false;  // the terminal answered the protocol query
  bool kitty_pushed = false;
  bool finishing = false;
  // Waits that must not draw: while ending (the display has been handed
  // back) and while a cursor position report is awaited.
  bool quiet = false;
  bool cursor_reported = false;
  int cursor_row = 0;
  int cursor_col = 0;

  // Standard input read but not yet taken as keys: bytes stdin_at to
  // stdin_end. Not initialised: only the bytes read are looked at.
  char stdin_block[stdin_block_size];
  std::size_t stdin_at = 0;
  std::size_t stdin_end = 0;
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
  int end_row = 0;  // where the ending put the cursor (0: not ended), for a redraw after a stop
  Keyboard keyboard;
  Display display;
};

}  // namespace dialfrag
