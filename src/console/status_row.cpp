#include "console/status_row.h"

#include <algorithm>

#include "platform/host.h"
#include "terminal/display.h"

namespace dialfrag {
namespace {

uint8_t shown_byte(char c) { return c >= 0x20 && c <= 0x7E ? static_cast<uint8_t>(c) : uint8_t('.'); }

// Row 25 for the words: the last one, counted, and while the program waits
// for the call's result the wait's note first, so that cutting keeps it.
void show_words(Console& console) {
  const LineWords& words = console.words;
  std::string shown = words.last;
  if (words.repeats > 1) shown += " (" + std::to_string(words.repeats) + ")";
  std::string text = words.label + ": ";
  if (words.wait_note.empty()) text += shown;
  else if (words.since_call.empty()) text += words.wait_note;
  else text += words.wait_note + ": " + words.since_call;
  show_status(console, text, words_attr);
}

void show_word(Console& console, std::string_view line) {
  LineWords& words = console.words;
  std::string shown = result_shown(line);
  if (words.counting && shown == words.last) ++words.repeats;
  else words.repeats = 1;
  words.last = shown;
  if (console.link.line_stops_at_result) {
    words.since_call = shown;
    if (words.repeats > 1) words.since_call += " (" + std::to_string(words.repeats) + ")";
  }
  // The line that ended the reading is the call's result.
  if (words.result == ModemResult::none && line_ends_reading(console.link, line)) {
    words.result = modem_result(line);
    words.result_text = shown;
  }
  show_words(console);
}

}  // namespace

void show_status(Console& console, std::string_view text, uint8_t attr) {
  Cell* row = console.screen.status;
  std::size_t length = std::min<std::size_t>(text.size(), screen_cols);
  for (std::size_t c = 0; c < screen_cols; ++c) row[c] = Cell{c < length ? shown_byte(text[c]) : uint8_t(' '), attr};
  console.status_set = true;
  refresh_status(console);
}

void refresh_status(Console& console) {
  // Text set while the labels are on stays in the status cells and appears once they go off.
  console.screen.status_shown = console.status_set && !console.key_labels && console.stdout_console;
}

bool watch_modem_line(Console& console, std::string_view label, const std::string& path, bool headless_too) {
  // The words are for a user who sees the screen, or who asked for the
  // call's result; a headless run reads nothing otherwise.
  if (!console.stdout_console && !headless_too) return false;
  if (!host().open_modem_line(path)) return false;
  link_watch_line(console.link);
  console.words.label = std::string(label);
  return true;
}

void expect_echo(Console& console, std::string_view command) {
  std::vector<std::string>& echoes = console.link.line_echoes;
  if (!line_is_echo(console.link, command)) echoes.emplace_back(command);
}

void expect_call_result(Console& console) {
  // What came before the call command is no result of the call.
  take_line_words(console);
  console.link.line_stops_at_result = true;
}

bool line_connected(Console& console) {
  take_line_words(console);
  return console.words.result == ModemResult::connect;
}

void count_repeats(Console& console, bool on) { console.words.counting = on; }

void show_wait_note(Console& console, std::string_view note) {
  console.words.wait_note = std::string(note);
  if (!note.empty()) show_words(console);
}

void take_line_words(Console& console) {
  std::string& bytes = console.link.line_bytes;
  if (bytes.empty()) return;
  LineWords& words = console.words;
  std::size_t kept = line_kept_length(console.link);
  for (char c : bytes) {
    if (c != '\r' && c != '\n') {
      if (words.partial.size() < kept) words.partial.push_back(c);
      continue;
    }
    if (!words.partial.empty() && !line_is_echo(console.link, words.partial)) show_word(console, words.partial);
    words.partial.clear();
  }
  bytes.clear();
}

void drop_line_words(Console& console) {
  console.link.line_watched = false;
  console.link.line_bytes.clear();
  console.status_set = false;
  refresh_status(console);
}

}  // namespace dialfrag
