// The keyboard and the timed pause: keys read one at a time from the keyboard
// buffer, a key-press watch that sees every press as it happens, and the
// hold and printer-copy requests it leaves.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "console/screen.h"

namespace dialfrag {

struct KeyCode {
  uint8_t ch = 0;
  uint8_t ext = 0;
};

// The next key as a text (empty, one byte, or 0 and the extended code); never waits.
Text poll_key();
// Waits for the next key with the text cursor shown in the shape.
KeyCode wait_key(CursorShape shape);
// About n seconds, or less if a key is pressed.
void pause_seconds(int32_t seconds);

// Throws away every key typed ahead (the endings use it).
void discard_typed_ahead();
// Waits for a key that has a character code, without echo; for the endings.
void wait_any_character_key();

// Start and end of the key-press watch (called by start_console and
// finish_console), and its suspension while another program runs.
void start_keyboard();
void finish_keyboard();
void suspend_keyboard();
void resume_keyboard();

}  // namespace dialfrag
