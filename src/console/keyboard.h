// The PC keyboard and the timed pause: keys read one at a time from the
// keyboard buffer, a key-press watch that sees every press as the terminal
// link takes it in, and the hold and printer-copy requests it leaves.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "platform/host.h"
#include "text/text.h"

namespace dialfrag {

// True for the extended codes the console knows; the others are dropped.
bool listed_extended_code(uint8_t ext);

// The next key as a text (empty, one byte, or 0 and the extended code); never
// waits for a key.
Text poll_key(Console& console);
// Sleeps in the kernel until the terminal sends something (or returns at once
// when a key is waiting), so that a loop of poll_key costs no processor time.
void wait_for_key_press(Console& console);
// Waits for the next key with the text cursor shown in the shape.
KeyCode wait_key(Console& console, CursorShape shape);
// The look-ahead: true when a key is waiting, which `key` then holds; the key
// stays for the next read. Unlisted extended keys at the front are dropped.
// Always false when standard input is not the console.
bool peek_key(Console& console, KeyCode& key);
// About n seconds (18 * n + (n + 2) / 5 clock ticks), or less if a key is
// pressed; n <= 0 or n >= 131072 waits for a key press only.
void pause_seconds(Console& console, int32_t seconds);
// Waits until the deadline with the keyboard watched: keys typed are kept for
// the next read, the terminal's answers taken, a resize drawn.
void wait_until(Console& console, Nanos deadline);
// One wait, until the deadline or the next input (a key, the modem's words,
// a wake-up); true when a key is waiting afterwards.
bool key_waiting_after_wait(Console& console, Nanos deadline);

// One look, without waiting, at what came meanwhile: a key is kept for the
// next read, a signal carried out (an end ends the program, a stop stops
// it), a resize drawn. For steps that wait outside the console's waits.
void take_wake_up(Console& console);

// The monotonic time of the T-th tick of the 18.2 Hz clock after `from`.
Nanos tick_deadline(Nanos from, int64_t ticks);
// Clock ticks of a pause of n seconds; 0 when it has no time limit.
int64_t pause_ticks(int32_t seconds);

// Throws away every key typed ahead (the endings use it).
void discard_typed_ahead(Console& console);
// Waits for a key that has a character code, without echo; for the endings.
void wait_any_character_key(Console& console);

// The end of the key-press watch: what was typed ahead is dropped.
void finish_keyboard(Console& console);

}  // namespace dialfrag
