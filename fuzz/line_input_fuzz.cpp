// The line editor on arbitrary key sequences. Keys arrive through the fake
// host's scripted terminal input in chunks (keys of one chunk are typed
// ahead together, chunks come one after the other); input_text is called
// again after every returned value until the keys run out or a break ends
// the program. Next to it runs a small model of the editor's rules written
// separately below. Whenever the program waits for a key, the screen must
// show the model's line at the entry's start place (cells it no longer
// covers blank), with the print position at the model's cursor place, the
// cursor's shape for the mode, and one bell for every chunk with a refused
// key (a terminal gets at most one per 100 ms, the chunks' interval). The
// values returned, what goes to a redirected standard output and the break
// report's place are checked too, and the line can never pass 255 bytes.
//
// Input: a flags byte (bit 0: standard output is not the console), the start
// row, column, the length of a text printed before the first entry, the
// colours; then one byte per key (an index into the key table below), 240
// and above ending the chunk.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/lifecycle.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "driver/program.h"
#include "support/fake_host.h"
#include "support/fuzz_check.h"
#include "support/program_frame.h"
#include "terminal/cp437.h"
#include "terminal/key_decoder.h"

namespace dialfrag::fuzz {
namespace {

constexpr std::size_t max_line = 255;
constexpr std::size_t max_group = 16;
constexpr Nanos chunk_gap = 100'000'000;  // longer than the Esc timeout

// A key as the terminal sends it, and what it is to the editor.
struct Key {
  std::string bytes;
  KeyCode code;
  bool dropped = false;     // an unlisted extended key: it never reaches the editor
  bool ends_chunk = false;  // a lone Esc: a timeout must follow it
  bool hold = false;        // the Pause key: a hold request, no key
};

std::vector<Key> key_table() {
  std::vector<Key> keys;
  for (int c = 0x20; c < 0x7F; ++c) keys.push_back({std::string(1, static_cast<char>(c)), {uint8_t(c), 0}});
  for (int c = 0; c < 0x20; ++c) {
    KeyCode code{uint8_t(c), 0};
    if (c == 0) code = {0, 3};  // NUL is Ctrl-2
    keys.push_back({std::string(1, static_cast<char>(c)), code, false, c == 0x1B});
  }
  keys.push_back({"\x7f", {8, 0}});
  struct Extended {
    const char* bytes;
    uint8_t ext;
    bool dropped;
  };
  // clang-format off
  static constexpr Extended extended[] = {
      {"\x1b[A", 72, false},        {"\x1b[B", 80, false},        {"\x1b[C", 77, false},
      {"\x1b[D", 75, false},        {"\x1b[H", 71, false},        {"\x1b[F", 79, false},
      {"\x1b[2~", 82, false},       {"\x1b[3~", 83, false},       {"\x1b[5~", 73, false},
      {"\x1b[6~", 81, false},       {"\x1b[1;5D", 115, false},    {"\x1b[1;5C", 116, false},
      {"\x1b[1;5F", 117, false},    {"\x1b[1;5H", 119, false},    {"\x1b[5;5~", 132, false},
      {"\x1b[6;5~", 118, false},    {"\x1b[Z", 15, false},        {"\x1bOP", 59, false},
      {"\x1b[15~", 63, false},      {"\x1b[23~", 133, false},     {"\x1b[24~", 134, false},
      {"\x1b[1;2P", 84, false},     {"\x1b[24;5~", 138, false},   {"\x1b" "a", 30, false},
      {"\x1bq", 16, false},         {"\x1b" "1", 120, false},     {"\x1b=", 131, false},
      {"\x1b-", 130, false},        {"\x1bOA", 72, false},        {"\x1b[57361;5u", 114, false},
      {"\x1b[57362;5u", 0, false},  {"\x1b[1;5A", 141, true},     {"\x1b[3;5~", 147, true},
      {"\x1b\r", 28, true},
  };
  // clang-format on
  for (const Extended& e : extended) keys.push_back({e.bytes, {0, e.ext}, e.dropped});
  for (int b = 0x80; keys.size() < 239; ++b)
    keys.push_back({std::string(cp437_glyph_utf8(static_cast<uint8_t>(b))), {uint8_t(b), 0}});
  keys.push_back({"\x1b[57362u", {0, 0}, false, false, true});
  return keys;
}

const std::vector<Key> keys = key_table();

bool is_word_byte(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }

bool is_character(KeyCode k) {
  if (k.ch >= 32) return true;
  switch (k.ch) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: return true;
    default: return false;
  }
}

// The parse of a typed line into one value; false for "Redo from start".
bool parse(const std::string& line, std::string& value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    value = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    if (close == std::string::npos) return true;
    for (std::size_t j = close + 1; j < line.size(); ++j)
      if (!blank(line[j])) return false;
    return true;
  }
  value = line.substr(i);
  if (value.find(',') != std::string::npos) return false;
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return true;
}

// The editor's rules, and where the line stands on the screen.
struct Model {
  // The entry being typed.
  std::string line;
  std::size_t cursor = 0;
  bool insert = false;
  int start_row = 1, start_col = 1;  // the print position at which the entry began
  std::size_t reach = 0;             // the longest the line has been in this entry
  bool row_25_redrawn = false;       // Ctrl-T redrew row 25 under the entry

  bool stdout_console = true;
  bool labels = false;
  int refused = 0;      // refused keys of the chunk being typed
  int bells = 0;        // bells heard: one for each chunk with a refused key
  bool broken = false;  // Ctrl-C or Ctrl-Break ended the program
  bool hold_request = false;
  bool hold = false;
  std::vector<std::string> values;
  std::string stdout_bytes;

  // An entry begun on row 25 keeps byte 0 there; each show that wraps from
  // row 25 scrolls the window again, so where the rest of the line stands
  // depends on the shows: next_row_25 is the row of the line's second screen row.
  int next_row_25 = 25;
  std::size_t shown_length = 0;  // the length of the line when it was last shown

  int part_of(std::size_t i) const { return (start_col - 1 + static_cast<int>(i)) / 80; }

  // The screen rows of the line's first screen row and of its second.
  void rows_of_line(int& first, int& next) const {
    if (start_row == 25) {
      first = 25;
      next = next_row_25;
      return;
    }
    // Rows 1 to 24 scroll as often as the longest line of the entry needs.
    int last = reach == 0 ? 0 : part_of(reach - 1);
    int scrolls = std::max(0, start_row + last - 24);
    first = start_row - scrolls;
    next = start_row + 1 - scrolls;
  }
  void place_of(std::size_t i, int& row, int& col) const {
    int first, next;
    rows_of_line(first, next);
    int offset = start_col - 1 + static_cast<int>(i);
    row = offset / 80 == 0 ? first : next + offset / 80 - 1;
    col = offset % 80 + 1;
  }
  // The print position for a cursor place.
  void position_of(std::size_t p, int& row, int& col) const {
    if (p < line.size()) return place_of(p, row, col);
    if (p == 0) {
      int next;
      rows_of_line(row, next);
      col = start_col;
      return;
    }
    place_of(p - 1, row, col);
    ++col;
  }

  // The line changed from place `from` on: it is shown again from there,
  // over what the line covered before.
  void show(std::size_t from) {
    std::size_t end = std::max(line.size(), shown_length);
    if (start_row == 25 && from < end) {
      // The show is written from behind byte from - 1 (from the start place for 0).
      bool from_row_25 = from == 0 || part_of(from - 1) == 0;
      int last_part = part_of(end - 1);
      if (from_row_25 && last_part >= 1) {
        next_row_25 = 25 - last_part;
      } else if (!from_row_25) {
        next_row_25 -= std::max(0, next_row_25 + last_part - 1 - 24);
      }
    }
    reach = std::max(reach, line.size());
    shown_length = line.size();
  }

  void enter(const std::string& chars) {
    std::size_t length = insert ? line.size() + chars.size() : std::max(line.size(), cursor + chars.size());
    if (length > max_line) {
      ++refused;
      return;
    }
    std::size_t from = cursor;
    if (insert) line.insert(cursor, chars);
    else line.replace(cursor, std::min(chars.size(), line.size() - cursor), chars);
    cursor += chars.size();
    show(from);
  }

  static void screen_line_end(int& row, int& col) {
    col = 1;
    if (row < 24) ++row;
    else row = 24;
  }

  // Enter: the line's end, "Redo from start" if it does not parse, and the
  // next entry at the place where that leaves the print position.
  void finish() {
    int row, col;
    position_of(cursor, row, col);
    std::string value;
    bool ok = parse(line, value);
    if (!stdout_console) stdout_bytes += line + "\r\n";
    screen_line_end(row, col);
    if (!ok) {
      if (stdout_console) {
        screen_line_end(row, col);
        screen_line_end(row, col);
      } else {
        stdout_bytes += "\r\nRedo from start\r\n";
      }
    } else {
      values.push_back(value);
    }
    line.clear();
    cursor = 0;
    insert = false;
    start_row = row;
    start_col = 1;
    reach = 0;
    shown_length = 0;
    next_row_25 = 25;
    row_25_redrawn = false;
  }

  void act(KeyCode k) {
    auto move = [&](std::size_t place) { cursor = place; };
    if (k.ch == 0) {
      switch (k.ext) {
        case 0: return do_break();
        case 71: insert = false; return move(0);
        case 75: insert = false; return move(cursor > 0 ? cursor - 1 : 0);
        case 77: return right();
        case 79: insert = false; return move(line.size());
        case 82: insert = !insert; return;
        case 83:
          if (cursor < line.size()) erase(cursor, 1);
          return;
        case 115: insert = false; return move(word_left());
        case 116: insert = false; return move(word_right());
        case 117: insert = false; return erase(cursor, line.size() - cursor);
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
        case 65:
        case 66:
        case 67:
        case 68:
        case 133:
        case 134: return;
        default: ++refused; return;
      }
    }
    switch (k.ch) {
      case 13: return finish();
      case 27:
      case 21:
        insert = false;
        cursor = 0;
        return erase(0, line.size());
      case 8:
        if (cursor > 0) --cursor, erase(cursor, 1);
        else if (!line.empty()) erase(0, 1);
        return;
      case 29: insert = false; return move(cursor > 0 ? cursor - 1 : 0);
      case 28: return right();
      case 11: insert = false; return move(0);
      case 14: insert = false; return move(line.size());
      case 2: insert = false; return move(word_left());
      case 6: insert = false; return move(word_right());
      case 5: insert = false; return erase(cursor, line.size() - cursor);
      case 9: return enter(std::string(8 - cursor % 8, ' '));
      case 18: insert = !insert; return;
      case 20:
        labels = !labels;
        if (start_row == 25) row_25_redrawn = true;
        return;
      case 3: return do_break();
      case 10: insert = false; return;
      default: ++refused; return;  // Ctrl-G, Ctrl-L, Ctrl-6, Ctrl-minus
    }
  }
  void erase(std::size_t at, std::size_t count) {
    line.erase(at, count);
    show(at);
  }
  void right() {
    insert = false;
    if (cursor < line.size()) ++cursor;
    else enter(" ");
  }
  std::size_t word_left() const {
    std::size_t i = cursor;
    while (i > 0 && !is_word_byte(line[i - 1])) --i;
    while (i > 0 && is_word_byte(line[i - 1])) --i;
    return i;
  }
  std::size_t word_right() const {
    std::size_t i = cursor;
    while (i < line.size() && is_word_byte(line[i])) ++i;
    while (i < line.size() && !is_word_byte(line[i])) ++i;
    return i;
  }
  void do_break() {
    insert = false;
    cursor = line.size();
    broken = true;
  }

  // The keys of one chunk, all typed ahead together: a character and the
  // characters waiting behind it are entered as one group of at most 16.
  // A hold request starts a hold when the editor next waits; the next key
  // but Ins then ends it and is held back.
  void type_chunk(const std::vector<int>& chunk) {
    type_keys(chunk);
    // The keys of a chunk come at one moment: their bells are one.
    if (refused > 0) ++bells;
    refused = 0;
  }
  void type_keys(const std::vector<int>& chunk) {
    std::size_t i = 0;
    for (; hold && i < chunk.size(); ++i) {
      const Key& key = keys[chunk[i]];
      if (key.hold || (key.code.ch == 0 && key.code.ext == 82)) continue;
      hold = false;
    }
    for (; i < chunk.size() && !broken;) {
      const Key& key = keys[chunk[i]];
      if (key.hold) {
        hold_request = true;
        ++i;
        continue;
      }
      if (key.ends_chunk && hold_request) {
        // The editor waits for the Esc to settle, and the hold takes it.
        hold_request = false;
        ++i;
        continue;
      }
      if (key.dropped) {
        ++i;
        continue;
      }
      if (!is_character(key.code)) {
        act(key.code);
        ++i;
        continue;
      }
      std::string group(1, static_cast<char>(key.code.ch));
      ++i;
      while (group.size() < max_group && i < chunk.size()) {
        const Key& next = keys[chunk[i]];
        if (next.dropped || next.hold) {  // neither reaches the keyboard buffer
          hold_request = hold_request || next.hold;
          ++i;
          continue;
        }
        if (!is_character(next.code)) break;
        group.push_back(static_cast<char>(next.code.ch));
        ++i;
      }
      enter(group);
    }
    if (hold_request && !broken) {
      hold_request = false;
      hold = true;
    }
  }
};

int bells_heard = 0;
uint8_t text_attr = 0x07;

std::string at(int row, int col) { return std::to_string(row) + "," + std::to_string(col); }

void check_waiting_editor(const Console& console, const Model& m, const std::string& terminal_out) {
  for (char c : terminal_out) bells_heard += c == '\a';
  FUZZ_CHECK(bells_heard == m.bells, std::to_string(bells_heard) + " bells, the rules give " + std::to_string(m.bells));
  FUZZ_CHECK(m.line.size() <= max_line, "the model's line passed 255 bytes");
  FUZZ_CHECK(console.screen.cursor_visible, "waiting for a key with the cursor hidden");
  CursorShape shape = m.insert ? CursorShape::half_block : CursorShape::underline;
  FUZZ_CHECK(console.screen.cursor_shape == shape,
             std::string("cursor shape for ") + (m.insert ? "insert" : "overwrite") + " mode is wrong");
  FUZZ_CHECK(console.key_labels == m.labels, "key-label line " + std::to_string(console.key_labels));
  int row, col;
  m.position_of(m.cursor, row, col);
  FUZZ_CHECK(console.row == row && console.col == col, "print position " + at(console.row, console.col) +
                                                           ", cursor place " + std::to_string(m.cursor) + " of line [" +
                                                           shown(m.line) + "] started at " +
                                                           at(m.start_row, m.start_col) + " is at " + at(row, col));
  // Cells the line no longer covers are blank; after a start on row 25 the
  // blanks of earlier shows have scrolled away with the rows above it.
  const std::size_t covered = m.start_row == 25 ? m.line.size() : m.reach;
  for (std::size_t i = 0; i < covered; ++i) {
    m.place_of(i, row, col);
    if (row < 1 || (row == 25 && m.row_25_redrawn)) continue;
    Cell want{i < m.line.size() ? static_cast<uint8_t>(m.line[i]) : uint8_t(' '), text_attr};
    Cell got = console.screen.cells[row - 1][col - 1];
    FUZZ_CHECK(got == want, "cell " + at(row, col) + " holds " + std::to_string(got.ch) + "/" +
                                std::to_string(got.attr) + ", byte " + std::to_string(i) + " of line [" +
                                shown(m.line) + "] started at " + at(m.start_row, m.start_col) + " wants " +
                                std::to_string(want.ch) + "/" + std::to_string(want.attr));
  }
}

// The fake host, which checks the editor each time the program waits for a key.
class EditorHost : public test::FakeHost {
 public:
  std::size_t chunks = 0;
  const Console* console = nullptr;  // the console the editor shows the line on
  // The model after each chunk, as the program must show it when it next
  // waits. Made and freed within one input, so that libFuzzer's leak check
  // is not set off by memory kept from an earlier input.
  std::vector<Model> after_chunk;

  Wake wait_input(const Watch& watch, Nanos deadline) override {
    if (watch.terminal && deadline == no_deadline) {
      std::size_t delivered = chunks - terminal_in.size();
      FUZZ_CHECK(delivered >= 1, "waiting for a key with the first keys not taken in");
      const Model& m = after_chunk[delivered - 1];
      if (m.broken) {
        // The break report waits for a key: give it one.
        if (terminal_in.empty()) type("x");
      } else {
        check_waiting_editor(*console, m, terminal_out);
        terminal_out.clear();
      }
    }
    return FakeHost::wait_input(watch, deadline);
  }
};

}  // namespace
}  // namespace dialfrag::fuzz

using namespace dialfrag;
using namespace dialfrag::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The key table must say what the decoder makes of each key.
  for (const Key& key : keys) {
    KeyDecoder decoder;
    std::vector<TermEvent> events;
    decode_keys(decoder, key.bytes, events);
    decode_timeout(decoder, events);
    TermEvent::Kind kind = key.hold ? TermEvent::hold : key.code.ext == 114 ? TermEvent::printer_copy : TermEvent::key;
    FUZZ_CHECK(events.size() == 1 && events[0].kind == kind &&
                   (key.hold || (events[0].ch == key.code.ch && events[0].ext == key.code.ext)),
               "key table: [" + shown(key.bytes) + "] is not the key " + std::to_string(key.code.ch) + "/" +
                   std::to_string(key.code.ext));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  const uint8_t flags = in.byte();
  const int start_row = 1 + in.byte() % 25, start_col = 1 + in.byte() % 80;
  const std::size_t before = in.byte() % 81;
  const int fg = in.byte() % 32, bg = in.byte() % 16;

  std::vector<std::vector<int>> chunks(1);
  while (!in.empty()) {
    uint8_t b = in.byte();
    if (b >= keys.size()) {
      chunks.emplace_back();
      continue;
    }
    chunks.back().push_back(b);
    if (keys[b].ends_chunk) chunks.emplace_back();
  }

  EditorHost fake;
  fake.stdout_console = !(flags & 1);
  RunScope scope(fake);
  Console console;
  SettingsFile file;
  fake.console = &console;
  start_console(console);
  const std::size_t store_baseline = text_store_used();
  clear_screen(console);
  set_colours(console, fg, bg);
  text_attr = console.attr;
  move_cursor(console, start_row, start_col);
  print_text(console, std::string(before, '.'));
  fake.stdout_out.clear();

  Model model;
  model.stdout_console = fake.stdout_console;
  model.start_row = console.row;
  model.start_col = console.col;
  for (const auto& chunk : chunks) {
    model.type_chunk(chunk);
    fake.after_chunk.push_back(model);
  }
  bells_heard = 0;

  // The terminal's answer to the start's query comes first: no kitty protocol.
  std::string first = "\x1b[?62c";
  for (int k : chunks[0]) first += keys[k].bytes;
  fake.type(first);
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    std::string bytes;
    for (int k : chunks[c]) bytes += keys[k].bytes;
    fake.type(bytes, chunk_gap);
  }
  fake.chunks = chunks.size();

  std::vector<std::string> values;
  const int code = test::exit_of(console, file, [&] {
    try {
      for (;;) {
        Text value = input_text(console, "");
        values.emplace_back(value.view());
      }
    } catch (const test::InputExhausted&) {
      FUZZ_CHECK(!model.broken, "the program went on after a break");
    }
  });
  const bool ended = code != test::step_returned;
  if (ended) {
    FUZZ_CHECK(model.broken, "the program ended with code " + std::to_string(code) + " without a break");
    FUZZ_CHECK(code == 0, "a break ended with code " + std::to_string(code));
  }

  FUZZ_CHECK(values.size() == model.values.size(),
             std::to_string(values.size()) + " values returned, the rules give " + std::to_string(model.values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
    FUZZ_CHECK(values[i] == model.values[i], "value " + std::to_string(i) + " [" + shown(values[i]) +
                                                 "], the rules give [" + shown(model.values[i]) + "]");

  if (!model.stdout_console) {
    std::string want = model.stdout_bytes + (model.broken ? "*Break*" : "");
    FUZZ_CHECK(fake.stdout_out == want,
               "standard output [" + shown(fake.stdout_out) + "], the rules give [" + shown(want) + "]");
  } else if (model.broken) {
    // The break report begins directly behind the typed text.
    int row, col;
    model.position_of(model.line.size(), row, col);
    if (row >= 1 && row <= 23 && col <= 74) {
      std::string shown_there;
      for (int c = col; c < col + 7; ++c)
        shown_there.push_back(static_cast<char>(console.screen.cells[row - 1][c - 1].ch));
      FUZZ_CHECK(shown_there == "*Break*",
                 "at " + at(row, col) + " behind the line the screen shows [" + shown(shown_there) + "]");
    }
  }

  if (!ended) finish_console(console);
  FUZZ_CHECK(text_store_used() == store_baseline, "text store not back to its start");
  return 0;
}
