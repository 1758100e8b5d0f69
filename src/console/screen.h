// The text screen: an 80 x 25 model of character and attribute cells with a
// print position, the text window of rows 1 to 24, and the operations that the
// rest of the program prints with. The model is the video memory; a display,
// when there is one, only shows it.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "terminal/display.h"
#include "text/text.h"

namespace dialfrag {

void clear_screen(Console& console);
void set_colours(Console& console, int foreground, int background);
void move_cursor(Console& console, int row, int column);
void print_text(Console& console, std::string_view text);
void print_line(Console& console, std::string_view text);
inline void print_text(Console& console, const Text& text) { print_text(console, text.view()); }
inline void print_line(Console& console, const Text& text) { print_line(console, text.view()); }
inline void bell(Console& console) { display_bell(console.link.display); }
void toggle_key_labels(Console& console);
void toggle_printer_copy(Console& console);
// The printer copy could not be written: ends the program with its report
// (an empty DIALFRAG_PRN is "Device unavailable", with a line that says so).
[[noreturn]] void printer_copy_failed(Console& console);
void show_cursor(Console& console, CursorShape shape);
void hide_cursor(Console& console);
void release_console(Console& console);
void reclaim_console(Console& console, int row, int col);

// Character output of one byte at the print position, and the line end.
void output_byte(Console& console, uint8_t byte);
void line_end(Console& console);
// The line editor's echo: the byte's glyph at the print position on the
// screen, whatever standard output is and whatever the byte; no printer copy.
void echo_byte(Console& console, uint8_t byte);
void echo_line_end(Console& console);
// Scrolls the text window up by one line.
void scroll_window(Console& console);

// Output through the system: at the system's cursor position on the console
// (teletype style), or to standard output when that is not the console.
void system_write(Console& console, std::string_view bytes);

// Draws what changed on the display, before every wait and at every ending.
void present_screen(Console& console);
// The terminal was resized: the next present draws everything again.
void redraw_screen(Console& console);

}  // namespace dialfrag
