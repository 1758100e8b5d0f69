// Placeholder until the keyboard lands: enough for the frame to run.
#include "console/keyboard.h"

#include "platform/host.h"

namespace dialfrag {

Text poll_key() { return Text(); }
KeyCode wait_key(CursorShape) {
  present_screen();
  char c = 0;
  host().read_input(InputSource::terminal, &c, 1, no_deadline);
  return KeyCode{static_cast<uint8_t>(c), 0};
}
void pause_seconds(int32_t) {}
void discard_typed_ahead() {}
void wait_any_character_key() {
  present_screen();
  char c = 0;
  host().read_input(console.stdin_console ? InputSource::terminal : InputSource::standard_input, &c, 1, no_deadline);
}
void start_keyboard() { host().enter_raw_mode(); }
void finish_keyboard() { host().restore_terminal(); }
void suspend_keyboard() { host().restore_terminal(); }
void resume_keyboard() { host().enter_raw_mode(); }

}  // namespace dialfrag
