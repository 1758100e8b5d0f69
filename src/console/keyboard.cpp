#include "console/keyboard.h"

#include "console/screen.h"
#include "console/status_row.h"
#include "runtime/ending.h"
#include "terminal/terminal_link.h"

namespace dialfrag {
namespace {

// While a hold is in force, the lock keys, Alt and Ins are held back without
// effect, Shift and Ctrl act as usual, and any other key is held back and
// ends the hold.
void watch_during_hold(Keyboard& keyboard, const TermEvent& event) {
  switch (event.kind) {
    case TermEvent::hold: return;  // the Num Lock key
    case TermEvent::press_only:
      if (event.lone == TermEvent::none) keyboard.hold = false;
      return;
    case TermEvent::key:
      if (!(event.ch == 0 && event.ext == 82)) keyboard.hold = false;
      return;
    default: keyboard.hold = false; return;
  }
}

// The key-press watch: sees every press before it reaches the buffer.
void watch(Keyboard& keyboard, const TermEvent& event) {
  keyboard.pause_running = false;
  if (keyboard.hold) {
    watch_during_hold(keyboard, event);
    return;
  }
  switch (event.kind) {
    case TermEvent::hold: keyboard.hold_request = true; return;
    case TermEvent::printer_copy:
      keyboard.printer_request = true;
      keyboard.buffer.push_back(KeyCode{0, 114});
      return;
    case TermEvent::key: keyboard.buffer.push_back(KeyCode{event.ch, event.ext}); return;
    default: return;
  }
}

// What the link has taken in: the presses, in the order typed, through the
// watch, and what the modem line has said, onto row 25.
void take_in_events(Console& console) {
  take_line_words(console);
  std::vector<TermEvent>& presses = console.link.presses;
  if (presses.empty()) return;
  for (const TermEvent& event : presses) watch(console.keyboard, event);
  presses.clear();
}

// One wait of the console until the deadline: the link's, then what it took in.
LinkWait wait_for_input(Console& console, Nanos deadline) {
  LinkWait got = link_wait(console.link, console.screen, deadline);
  take_in_events(console);
  return got;
}

// What the terminal has sent already, through the watch.
void take_in_pending_input(Console& console) {
  link_take_pending(console.link, console.screen);
  take_in_events(console);
}

// A wait for terminal input with no time limit; a terminal that can give no
// more (it would otherwise wait for ever) is input past its end.
void wait_for_terminal(Console& console) {
  if (wait_for_input(console, no_deadline) == LinkWait::ended) report_runtime_error(ErrorKind::input_past_end);
}

// Waits for the next block of standard input; false at its end.
[[gnu::noinline]] bool refill_stdin_block(Console& console) {
  TerminalLink& link = console.link;
  while (link.stdin_at == link.stdin_end) {
    if (link_wait(link, console.screen, no_deadline, true) == LinkWait::ended) return false;
    take_line_words(console);
  }
  return true;
}

// One byte of standard input that is not the console; false at its end.
// Bytes are taken from the block read last; only an empty block means a wait.
inline bool read_stdin_byte(Console& console, uint8_t& byte) {
  TerminalLink& link = console.link;
  if (link.stdin_at == link.stdin_end && !refill_stdin_block(console)) return false;
  byte = static_cast<uint8_t>(link.stdin_block[link.stdin_at++]);
  return true;
}

// The next key of the buffer that poll_key returns, dropping Ctrl-Break and
// unlisted extended keys; false when none is left.
bool take_polled_key(Console& console, KeyCode& key) {
  Keyboard& keyboard = console.keyboard;
  while (!keyboard.buffer.empty()) {
    key = keyboard.buffer.front();
    keyboard.buffer.pop_front();
    if (key.ch != 0 || listed_extended_code(key.ext)) return true;
  }
  return false;
}

Text key_text(KeyCode key) {
  if (key.ch != 0) {
    char c = static_cast<char>(key.ch);
    return Text(std::string_view(&c, 1));
  }
  char pair[2] = {0, static_cast<char>(key.ext)};
  return Text(std::string_view(pair, 2));
}

// The hold and printer-copy requests, acted on while wait_key waits. A
// request made in the same read as the key that ended a hold is acted on
// before the next wait, as long as no key is waiting.
void act_on_requests(Console& console) {
  Keyboard& keyboard = console.keyboard;
  for (;;) {
    if (keyboard.printer_request) {
      keyboard.printer_request = false;
      toggle_printer_copy(console);
    }
    if (!keyboard.hold_request || !keyboard.buffer.empty()) return;
    keyboard.hold_request = false;
    keyboard.hold = true;
    while (keyboard.hold) wait_for_terminal(console);
  }
}

// Tick k of the clock grid: k * 65536 / 1193182 seconds, in nanoseconds.
constexpr int64_t tick_quotient = 54'925'401;  // 65536e9 div 1193182
constexpr int64_t tick_remainder = 184'018;    // 65536e9 mod 1193182
constexpr int64_t tick_divisor = 1'193'182;

Nanos tick_time(int64_t k) { return k * tick_quotient + k * tick_remainder / tick_divisor; }

}  // namespace

bool listed_extended_code(uint8_t ext) {
  if (ext == 3 || ext == 15) return true;
  if ((ext >= 16 && ext <= 25) || (ext >= 30 && ext <= 38) || (ext >= 44 && ext <= 50)) return true;
  if (ext >= 59 && ext <= 68) return true;
  switch (ext) {
    case 71:
    case 72:
    case 73:
    case 75:
    case 77:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83: return true;
    default: break;
  }
  return ext >= 84 && ext <= 140;
}

Nanos tick_deadline(Nanos from, int64_t ticks) {
  // The last tick at or before `from`; the ones after it are counted.
  int64_t k = from / tick_quotient;
  while (k > 0 && tick_time(k) > from) --k;
  while (tick_time(k + 1) <= from) ++k;
  return tick_time(k + ticks);
}

int64_t pause_ticks(int32_t seconds) {
  if (seconds <= 0 || seconds >= 131072) return 0;
  return 18 * int64_t{seconds} + (int64_t{seconds} + 2) / 5;
}

Text poll_key(Console& console) {
  if (!console.stdin_console) {
    uint8_t byte = 0;
    // Input that has ended is a failure, as at the number prompt.
    if (!read_stdin_byte(console, byte)) report_runtime_error(ErrorKind::input_past_end);
    char c = static_cast<char>(byte);
    return Text(std::string_view(&c, 1));
  }
  take_in_pending_input(console);
  KeyCode key;
  return take_polled_key(console, key) ? key_text(key) : Text();
}

void wait_for_key_press(Console& console) {
  // Standard input that is not the console is read by poll_key itself.
  if (!console.stdin_console) return;
  take_in_pending_input(console);
  if (console.keyboard.buffer.empty()) wait_for_terminal(console);
}

namespace {

// wait_key on the terminal: the keyboard buffer, the cursor shown while it
// waits, the requests acted on.
[[gnu::noinline]] KeyCode wait_terminal_key(Console& console, CursorShape shape) {
  Keyboard& keyboard = console.keyboard;
  for (;;) {
    take_in_pending_input(console);
    if (keyboard.buffer.empty()) {
      show_cursor(console, shape);
      for (;;) {
        act_on_requests(console);
        if (!keyboard.buffer.empty()) break;
        wait_for_terminal(console);
        if (!keyboard.buffer.empty()) break;
      }
    }
    hide_cursor(console);
    KeyCode key = keyboard.buffer.front();
    keyboard.buffer.pop_front();
    if (key.ch == 0 && key.ext != 0 && !listed_extended_code(key.ext)) continue;
    return key;
  }
}

}  // namespace

KeyCode wait_key(Console& console, CursorShape shape) {
  if (console.stdin_console) return wait_terminal_key(console, shape);
  uint8_t byte = 0;
  if (!read_stdin_byte(console, byte)) report_runtime_error(ErrorKind::input_past_end);
  return KeyCode{byte, 0};
}

bool peek_key(Console& console, KeyCode& key) {
  Keyboard& keyboard = console.keyboard;
  if (!console.stdin_console) return false;
  take_in_pending_input(console);
  while (!keyboard.buffer.empty()) {
    KeyCode front = keyboard.buffer.front();
    if (front.ch != 0 || front.ext == 0 || listed_extended_code(front.ext)) {
      key = front;
      return true;
    }
    keyboard.buffer.pop_front();
  }
  return false;
}

void pause_seconds(Console& console, int32_t seconds) {
  Keyboard& keyboard = console.keyboard;
  int64_t ticks = pause_ticks(seconds);
  Nanos deadline = ticks > 0 ? tick_deadline(host().now(), ticks) : no_deadline;
  Nanos stopped = host().stopped_time();
  // Keys typed before the call are not presses during the pause.
  take_in_pending_input(console);
  keyboard.pause_running = true;
  while (keyboard.pause_running) {
    if (deadline != no_deadline) {
      // Time spent stopped by job control does not count: after a continue
      // the pause goes on for what was left of it, to a tick of the clock.
      Nanos stopped_now = host().stopped_time();
      if (stopped_now != stopped) deadline = tick_deadline(deadline + (stopped_now - stopped) - 1, 1);
      stopped = stopped_now;
      if (host().now() >= deadline) break;
    }
    LinkWait got = wait_for_input(console, deadline);
    if (got == LinkWait::ended && deadline == no_deadline) end_program();
    // Without the kitty protocol every byte from the terminal comes from a
    // key being pressed: an Esc ends the pause now, not once it has settled.
    const TerminalLink& link = console.link;
    if (got == LinkWait::input && decoder_waiting(link.decoder) && !link.protocol.pushed &&
        link.protocol.fence != Fence::asked)
      break;
  }
  keyboard.pause_running = false;
}

void wait_until(Console& console, Nanos deadline) {
  while (host().now() < deadline) wait_for_input(console, deadline);
}

void take_wake_up(Console& console) { wait_for_input(console, host().now()); }

bool key_waiting_after_wait(Console& console, Nanos deadline) {
  take_in_pending_input(console);
  if (console.keyboard.buffer.empty()) wait_for_input(console, deadline);
  return !console.keyboard.buffer.empty();
}

void discard_typed_ahead(Console& console) {
  take_in_pending_input(console);
  console.keyboard.buffer.clear();
}

void wait_any_character_key(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!console.stdin_console) return;
  for (;;) {
    while (!keyboard.buffer.empty()) {
      KeyCode key = keyboard.buffer.front();
      keyboard.buffer.pop_front();
      if (key.ch != 0) return;
    }
    if (wait_for_input(console, no_deadline) == LinkWait::ended) return;
  }
}

void finish_keyboard(Console& console) { console.keyboard.buffer.clear(); }

}  // namespace dialfrag
