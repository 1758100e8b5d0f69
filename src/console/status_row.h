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
// it is a terminal device and the screen is the terminal (or `headless_too`);
// what it says goes on row 25 behind `label` ("COM1"). False when the line is
// not read.
bool watch_modem_line(Console& console, std::string_view label, const std::string& path, bool headless_too);

// The command about to go to the line: its echo is not shown, now or later.
void expect_echo(Console& console, std::string_view command);

// The call command has gone out: the first result of the call ends the
// reading and stays on row 25.
void expect_call_result(Console& console);

// Whether the line has said CONNECT: it is the game's from then on.
bool line_connected(Console& console);

// Lines that repeat the last one shown are counted, "RING (3)", while on.
void count_repeats(Console& console, bool on);

// While the program waits for the call's result, row 25 says so (the note,
// such as "waiting for the result, 57 s left"), with the word that came since
// the call; an empty note ends that.
void show_wait_note(Console& console, std::string_view note);

// Splits what the line has sent into lines at CR and LF and shows the last
// that is not empty and not an echo; called after every wait.
void take_line_words(Console& console);

// At an ending: the words belong to the running program, so row 25 shows
// the program's own row again, and nothing more is read.
void drop_line_words(Console& console);

}  // namespace dialfrag
