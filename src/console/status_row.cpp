/*
 * Turns the bytes a modem line sends into text on a separate status row that can stand in for row
 * 25. watch_modem_line opens the line and gives the terminal link its stop word; take_line_words
 * drains the link's bytes, cuts them into lines and passes those worth showing to show_word, which
 * ends in show_status. The unfinished line, the last line shown and the expected echo stay in
 * console.words between calls.
 */
#include "console/status_row.h"

#include <algorithm>

#include "platform/host.h"
#include "terminal/display.h"

namespace dialfrag {
namespace {

uint8_t shown_byte(char c) { return c >= 0x20 && c <= 0x7E ? static_cast<uint8_t>(c) : uint8_t('.'); }

void show_word(Console& console, std::string_view line) {
  LineWords& words = console.words;
  // With counting on, a third equal line in a row gives "COM1: RING (3)"; with it off the count is
  // 1 and no number is shown.
  if (words.counting && line == words.last) ++words.repeats;
  else words.repeats = 1;
  words.last = std::string(line);
  std::string text = words.label + ": " + words.last;
  if (words.repeats > 1) text += " (" + std::to_string(words.repeats) + ")";
  show_status(console, text, words_attr);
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

bool watch_modem_line(Console& console, std::string_view label, const std::string& path, std::string_view stop_word) {
  TerminalLink& link = console.link;
  // The words are for a user who sees the screen; a headless run reads nothing.
  if (!console.stdout_console) return false;
  if (!host().open_modem_line(path)) return false;
  link.line_watched = true;
  link.line_stop_word = stop_word;
  console.words.label = std::string(label);
  return true;
}

void expect_echo(Console& console, std::string_view command) { console.words.echo = std::string(command); }

void count_repeats(Console& console, bool on) { console.words.counting = on; }

void take_line_words(Console& console) {
  std::string& bytes = console.link.line_bytes;
  if (bytes.empty()) return;
  LineWords& words = console.words;
  for (char c : bytes) {
    if (c != '\r' && c != '\n') {
      // A line is kept as far as it can be shown, or compared with the
      // echo of the longest command.
      if (words.partial.size() < std::max<std::size_t>(screen_cols, words.echo.size())) words.partial.push_back(c);
      continue;
    }
    // In a CR LF pair the CR ends the line, and the LF finds an empty one, which is dropped here.
    if (!words.partial.empty() && words.partial != words.echo) {
      show_word(console, words.partial);
    }
    words.partial.clear();
  }
  bytes.clear();
}

}  // namespace dialfrag
