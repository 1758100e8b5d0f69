#include "console/line_input.h"

#include <algorithm>
#include <string>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/host.h"
#include "runtime/ending.h"

namespace dialfrag {
namespace {

constexpr std::size_t max_line = 255;
constexpr std::size_t max_group = 16;

// One entry of the editor: the line, the cursor place, the mode, and where
// the line is shown. Line 0 of the display starts at (first_row, start_col);
// line k >= 1 is on row next_row + k - 1. Both rows follow the text window
// when it scrolls (row 25 never scrolls, so a line started there keeps it).
struct Entry {
  std::string line;
  std::size_t cursor = 0;
  bool insert = false;
  bool echo = true;  // the line is shown on the screen while it is typed
  int first_row = 1;
  int next_row = 2;
  int start_col = 1;
  std::size_t shown = 0;  // bytes of the line the screen shows
};

bool is_word_byte(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

// Character codes that enter the line as they are.
// clang-format off
bool enters_as_typed(uint8_t ch) {
  if (ch >= 32) return true;
  switch (ch) {
    case 1: case 4: case 15: case 16: case 17: case 19: case 22: case 23: case 24: case 25: case 26:
      return true;
    default:
      return false;
  }
}
// clang-format on

// Screen place of byte i of the line.
void place_of(const Entry& e, std::size_t i, int& row, int& col) {
  int offset = e.start_col - 1 + static_cast<int>(i);
  int line = offset / screen_cols;
  row = line == 0 ? e.first_row : e.next_row + line - 1;
  col = offset % screen_cols + 1;
}

// The print position that goes with cursor place i: on the byte under the
// cursor, or right behind the last byte (column 81 after a full row).
void position_of(const Entry& e, std::size_t i, int& row, int& col) {
  if (i < e.line.size()) {
    place_of(e, i, row, col);
  } else if (i == 0) {
    row = e.first_row;
    col = e.start_col;
  } else {
    place_of(e, i - 1, row, col);
    ++col;
  }
}

void follow_cursor(Console& console, const Entry& e) {
  if (e.echo) position_of(e, e.cursor, console.row, console.col);
}

// Where byte i is written from: the print position right behind byte i - 1,
// so that character output wraps (and scrolls) exactly as it would.
void write_position(const Entry& e, std::size_t i, int& row, int& col) {
  if (i == 0) {
    row = e.first_row;
    col = e.start_col;
  } else {
    place_of(e, i - 1, row, col);
    ++col;
  }
}

// Shows the line from place `from` on, as character output would print it,
// and blanks the cells that a shorter line no longer covers.
void show_from(Console& console, Entry& e, std::size_t from) {
  if (!e.echo) return;
  from = std::min(from, e.shown);
  write_position(e, from, console.row, console.col);
  int scrolls_before = console.screen.scrolls;
  for (std::size_t i = from; i < e.line.size(); ++i) echo_byte(console, static_cast<uint8_t>(e.line[i]));
  for (std::size_t i = e.line.size(); i < e.shown; ++i) echo_byte(console, ' ');
  int scrolled = console.screen.scrolls - scrolls_before;
  if (e.first_row <= window_rows) e.first_row -= scrolled;
  e.next_row -= scrolled;
  // A show from row 25 scrolls at every wrap, even onto rows the line already
  // had; the rows just written are where it stands now.
  std::size_t end = std::max(e.line.size(), e.shown);
  int last_line = (e.start_col - 1 + static_cast<int>(end) - 1) / screen_cols;
  if (from < end && last_line >= 1) e.next_row = console.row - last_line + 1;
  e.shown = e.line.size();
  follow_cursor(console, e);
}

// The characters go into the line and are shown.
[[gnu::noinline]] void store_characters(Console& console, Entry& e, std::string_view chars) {
  std::size_t at = e.cursor;
  if (e.insert) e.line.insert(at, chars);
  else e.line.replace(at, std::min(chars.size(), e.line.size() - at), chars);
  e.cursor += chars.size();
  show_from(console, e, at);
}

// Characters typed (or spaces entered as if typed), entered whole or not at
// all. A full line refuses them at the cost of a comparison.
inline void enter_characters(Console& console, Entry& e, std::string_view chars) {
  std::size_t length = e.insert ? e.line.size() + chars.size() : std::max(e.line.size(), e.cursor + chars.size());
  if (length > max_line) {
    bell(console);
    return;
  }
  store_characters(console, e, chars);
}

void erase(Console& console, Entry& e, std::size_t at, std::size_t count) {
  e.line.erase(at, count);
  show_from(console, e, at);
}

void move_to(Console& console, Entry& e, std::size_t place) {
  e.cursor = place;
  follow_cursor(console, e);
}

std::size_t word_start_before(const Entry& e) {
  std::size_t i = e.cursor;
  while (i > 0 && !is_word_byte(static_cast<uint8_t>(e.line[i - 1]))) --i;
  while (i > 0 && is_word_byte(static_cast<uint8_t>(e.line[i - 1]))) --i;
  return i;
}

std::size_t next_word_start(const Entry& e) {
  std::size_t i = e.cursor;
  while (i < e.line.size() && is_word_byte(static_cast<uint8_t>(e.line[i]))) ++i;
  while (i < e.line.size() && !is_word_byte(static_cast<uint8_t>(e.line[i]))) ++i;
  return i;
}

// The editing keys, each named by its control character; extended keys are
// mapped onto their twins first.
// clang-format off
enum Action : uint8_t {
  refuse, enter, erase_line, backspace, delete_key, left, right, home, end,
  word_left, word_right, erase_to_end, tab, toggle_insert, key_labels, break_key, nothing,
};

Action action_of(KeyCode key) {
  if (key.ch == 0) {
    switch (key.ext) {
      case 0: return break_key;
      case 71: return home;
      case 75: return left;
      case 77: return right;
      case 79: return end;
      case 82: return toggle_insert;
      case 83: return delete_key;
      case 115: return word_left;
      case 116: return word_right;
      case 117: return erase_to_end;
      case 59: case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68:
      case 133: case 134:
        return nothing;  // F1 to F12
      default:
        return refuse;
    }
  }
  switch (key.ch) {
    case 13: return enter;
    case 27: case 21: return erase_line;
    case 8: return backspace;
    case 29: return left;
    case 28: return right;
    case 11: return home;
    case 14: return end;
    case 2: return word_left;
    case 6: return word_right;
    case 5: return erase_to_end;
    case 9: return tab;
    case 18: return toggle_insert;
    case 20: return key_labels;
    case 3: return break_key;
    case 10: return nothing;
    default: return refuse;  // Ctrl-G, Ctrl-L, Ctrl-6, Ctrl-minus
  }
}
// clang-format on

// The keys before whose action insert mode is switched off.
bool ends_insert(Action action, KeyCode key) {
  switch (action) {
    case enter:
    case erase_line:
    case left:
    case right:
    case home:
    case end:
    case word_left:
    case word_right:
    case erase_to_end:
    case break_key: return true;
    case nothing: return key.ch == 10;  // Ctrl-J, not the function keys
    default: return false;
  }
}

CursorShape shape_of(const Entry& e) { return e.insert ? CursorShape::half_block : CursorShape::underline; }

// Ctrl-C and Ctrl-Break: the report begins at the end of the typed text.
[[noreturn]] void break_entry(Console& console, Entry& e) {
  e.cursor = e.line.size();
  follow_cursor(console, e);
  console.screen.sys_row = console.row;
  console.screen.sys_col = console.col;
  end_on_break();
}

// Acts on one key; true when it was Enter.
bool act(Console& console, Entry& e, KeyCode key) {
  if (key.ch != 0 && enters_as_typed(key.ch)) {
    // Characters already waiting behind this one are entered with it.
    char group[max_group];
    std::size_t size = 0;
    group[size++] = static_cast<char>(key.ch);
    KeyCode next;
    // Standard input that is not the console has no look-ahead.
    while (size < max_group && console.stdin_console && peek_key(console, next) && next.ch != 0 &&
           enters_as_typed(next.ch)) {
      wait_key(console, shape_of(e));
      group[size++] = static_cast<char>(next.ch);
    }
    enter_characters(console, e, std::string_view(group, size));
    return false;
  }
  Action action = action_of(key);
  if (ends_insert(action, key)) e.insert = false;
  switch (action) {
    case enter: return true;
    case erase_line:
      e.line.clear();
      e.cursor = 0;
      show_from(console, e, 0);
      break;
    case backspace:
      if (e.cursor > 0) {
        --e.cursor;
        erase(console, e, e.cursor, 1);
      } else if (!e.line.empty()) {
        erase(console, e, 0, 1);
      }
      break;
    case delete_key:
      if (e.cursor < e.line.size()) erase(console, e, e.cursor, 1);
      break;
    case left:
      if (e.cursor > 0) move_to(console, e, e.cursor - 1);
      break;
    case right:
      if (e.cursor < e.line.size()) move_to(console, e, e.cursor + 1);
      else enter_characters(console, e, " ");
      break;
    case home: move_to(console, e, 0); break;
    case end: move_to(console, e, e.line.size()); break;
    case word_left: move_to(console, e, word_start_before(e)); break;
    case word_right: move_to(console, e, next_word_start(e)); break;
    case erase_to_end: erase(console, e, e.cursor, e.line.size() - e.cursor); break;
    case tab: enter_characters(console, e, std::string(8 - e.cursor % 8, ' ')); break;
    case toggle_insert: e.insert = !e.insert; break;
    case key_labels: toggle_key_labels(console); break;
    case break_key: break_entry(console, e);
    case refuse: bell(console); break;
    case nothing: break;
  }
  return false;
}

// The editor, from the print position until Enter.
std::string edit_line(Console& console) {
  Entry e;
  e.echo = console.stdin_console || console.stdout_console;
  e.first_row = console.row;
  e.next_row = console.row < screen_rows ? console.row + 1 : screen_rows;
  e.start_col = console.col;
  while (!act(console, e, wait_key(console, shape_of(e)))) {
  }
  return e.line;
}

// Enter: the line goes where the rest of the output goes, then the line end,
// from the place where the cursor stood.
void finish_line(Console& console, const std::string& line) {
  if (!console.stdout_console) {
    for (char c : line) output_byte(console, static_cast<uint8_t>(c));
  } else if (console.printer_copy && !line.empty()) {
    if (!host().write_printer(line)) printer_copy_failed(console);
  }
  line_end(console);
  // The screen shows the typed line even when the output goes elsewhere.
  if (!console.stdout_console && console.stdin_console) echo_line_end(console);
}

}  // namespace

Text input_text(Console& console, std::string_view prompt) {
  for (;;) {
    print_text(console, prompt);
    std::string line = edit_line(console);
    finish_line(console, line);
    Text value;
    if (parse_line_value(line, value)) return value;
    line_end(console);
    print_text(console, "Redo from start");
    line_end(console);
  }
}

bool parse_line_value(std::string_view line, Text& value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      value = Text(line.substr(i + 1));
      return true;
    }
    for (std::size_t j = close + 1; j < line.size(); ++j)
      if (!blank(line[j])) return false;
    value = Text(line.substr(i + 1, close - i - 1));
    return true;
  }
  std::string_view rest = line.substr(i);
  if (rest.find(',') != std::string_view::npos) return false;
  std::size_t length = rest.size();
  while (length > 0 && rest[length - 1] == ' ') --length;
  value = Text(rest.substr(0, length));
  return true;
}

}  // namespace dialfrag
