// Row 25 while the key-label line is off: what a modem line says, or a
// message about a port, in colours of their own. The terminal shows it in
// place of the model's row 25, which stays what the program printed; the key
// labels win over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

namespace dialfrag {

// The colours of the modem's words (cyan on black) and of a message about a
// port (yellow on black).
inline constexpr uint8_t words_attr = 0x03;
inline constexpr uint8_t message_attr = 0x0E;

// Shows the text on row 25, cut at 80 columns, bytes outside printable
// ASCII as '.', until the next text replaces it. Nothing is shown where
// nothing is drawn.
void show_status(Console& console, std::string_view text, uint8_t attr);

// After the key labels went on or off: row 25 shows the labels or the text.
void refresh_status(Console& console);

// The modem line at `path` is read alongside the keyboard from now on, when
// it is a terminal device and the screen is the terminal; what it says goes
// on row 25 behind `label` ("COM1"). A line that begins with `stop_word`
// ends the reading. False when the line is not read.
bool watch_modem_line(Console& console, std::string_view label, const std::string& path, std::string_view stop_word);

// The command about to go to the line: its echo is not shown.
void expect_echo(Console& console, std::string_view command);

// Lines that repeat the last one shown are counted, "RING (3)", while on.
void count_repeats(Console& console, bool on);

// Splits what the line has sent into lines at CR and LF and shows the last
// that is not empty and not the echo; called after every wait.
void take_line_words(Console& console);

}  // namespace dialfrag
