#include "console/keyboard.h"

#include <algorithm>
#include <string_view>

#include "console/screen.h"
#include "runtime/ending.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"
#include "terminal/sequences.h"

namespace dialfrag {
namespace {

// How long an answer to the fence is waited for before another program runs,
// if it has not come by then.
constexpr Nanos fence_patience_ns = 100'000'000;
// An ending waits for answers still owed until this long after the question
// that asked for them; what comes later would reach the shell.
constexpr Nanos answer_patience_ns = 1'000'000'000;
// The cursor position report is asked only of a terminal that answered the
// fence, and waited for this long.
constexpr Nanos cursor_patience_ns = 250'000'000;

// The kitty keyboard protocol: asked for behind a fence of the primary
// device attributes, pushed with the flags the decoder reads, popped again
// at every ending and around another program.
void push_kitty(Console& console) {
  display_raw(console.display, sequence::kitty_push);
  host().set_restore_sequence(sequence::kitty_pop);
  console.keyboard.kitty_pushed = true;
}

// The answers to the protocol query and its fence.
void take_answer(Console& console, const TermEvent& event) {
  Keyboard& keyboard = console.keyboard;
  if (event.kind == TermEvent::kitty_flags) {
    keyboard.kitty_spoken = true;
    return;
  }
  keyboard.fence_owed = false;
  if (keyboard.fence == Fence::asked) {
    keyboard.fence = Fence::answered;
    if (keyboard.kitty_spoken && !keyboard.finishing) push_kitty(console);
  }
}

// While a hold is in force, the lock keys, Alt and Ins are held back without
// effect, Shift and Ctrl act as usual, and any other key is held back and
// ends the hold.
void watch_during_hold(Console& console, const TermEvent& event) {
  Keyboard& keyboard = console.keyboard;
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
void watch(Console& console, const TermEvent& event) {
  Keyboard& keyboard = console.keyboard;
  switch (event.kind) {
    case TermEvent::kitty_flags:
    case TermEvent::device_attributes: take_answer(console, event); return;
    case TermEvent::cursor_report:
      keyboard.cursor_reported = true;
      keyboard.cursor_row = event.row;
      keyboard.cursor_col = event.col;
      return;
    default: break;
  }
  keyboard.pause_running = false;
  if (keyboard.hold) {
    watch_during_hold(console, event);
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

void watch_events(Console& console) {
  Keyboard& keyboard = console.keyboard;
  for (const TermEvent& event : keyboard.events) watch(console, event);
  keyboard.events.clear();
}

void settle_escape_if_due(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (decoder_waiting(keyboard.decoder) && host().now() >= keyboard.escape_deadline) {
    decode_timeout(keyboard.decoder, keyboard.events);
    watch_events(console);
  }
}

// What a read of terminal input gave: bytes, a lone Esc settled by its
// timeout, nothing, a resize (or a continue after a stop), or the end of the
// terminal's input.
enum class TerminalRead : uint8_t { input, settled, timeout, resized, ended };

void take_terminal_back(Console& console);

// One read of terminal input until the deadline (sooner when a lone Esc is
// due to settle); what arrives goes through the watch. Sleeps in the kernel.
TerminalRead read_terminal(Console& console, Nanos deadline) {
  Keyboard& keyboard = console.keyboard;
  if (keyboard.terminal_ended || !host().has_terminal()) {
    if (deadline != no_deadline) {
      // Nothing is drawn, but what standard output holds goes out before the wait.
      if (!keyboard.quiet) present_screen(console);
      host().sleep_until(deadline);
    }
    return keyboard.terminal_ended ? TerminalRead::ended : TerminalRead::timeout;
  }
  Nanos until = deadline;
  bool escape_first = decoder_waiting(keyboard.decoder) &&
                      (deadline == no_deadline || keyboard.escape_deadline < deadline);
  if (escape_first) until = keyboard.escape_deadline;
  // Everything drawn so far is shown before the wait (not while ending: the
  // display has been handed back by then).
  if (!keyboard.quiet && (until == no_deadline || until > host().now())) present_screen(console);
  char bytes[4096];
  ReadResult got = host().read_input(InputSource::terminal, bytes, sizeof bytes, until);
  switch (got.status) {
    case ReadStatus::bytes:
      if (keyboard.cooked_input) std::replace(bytes, bytes + got.count, '\n', '\r');
      decode_keys(keyboard.decoder, std::string_view(bytes, got.count), keyboard.events);
      keyboard.escape_deadline = host().now() + escape_timeout_ns;
      watch_events(console);
      return TerminalRead::input;
    case ReadStatus::timeout:
      if (escape_first) {
        settle_escape_if_due(console);
        return TerminalRead::settled;
      }
      return TerminalRead::timeout;
    case ReadStatus::resized:
      if (!keyboard.quiet) {
        redraw_screen(console);
        present_screen(console);
      }
      return TerminalRead::resized;
    case ReadStatus::continued: take_terminal_back(console); return TerminalRead::resized;
    case ReadStatus::end: keyboard.terminal_ended = true; return TerminalRead::ended;
  }
  return TerminalRead::timeout;
}

// Takes in the terminal input that is already there, without waiting; a
// terminal that keeps sending cannot hold the program here for ever.
void take_in_pending_input(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal() || keyboard.terminal_ended) return;
  for (int reads = 0; reads < 64; ++reads) {
    TerminalRead got = read_terminal(console, host().now());
    if (got == TerminalRead::timeout || got == TerminalRead::ended) break;
  }
  settle_escape_if_due(console);
}

// Keys typed before raw mode began (at the start, or while another program
// had the terminal) are already waiting; they are taken in at once.
void take_in_cooked_input(Console& console) {
  Keyboard& keyboard = console.keyboard;
  keyboard.cooked_input = true;
  take_in_pending_input(console);
  keyboard.cooked_input = false;
}

// The run's mode and the keyboard protocol again, after another program or
// the shell had the terminal.
void enter_raw_mode_again(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal()) return;
  host().enter_raw_mode();
  take_in_cooked_input(console);
  if (keyboard.kitty_pushed) push_kitty(console);
}

// The program was stopped with the terminal put back as at an ending and has
// been continued: the mode, the protocol and the whole screen come back
// (while ending, the ending's screen), and the wait goes on.
void take_terminal_back(Console& console) {
  Keyboard& keyboard = console.keyboard;
  enter_raw_mode_again(console);
  redraw_screen(console);
  if (keyboard.finishing) display_finish(console.display, console.screen, console.end_row);
  else if (!keyboard.quiet) present_screen(console);
}

// A wait for terminal input with no time limit; a terminal that can give no
// more (it would otherwise wait for ever) is input past its end.
void wait_for_terminal(Console& console) {
  if (read_terminal(console, no_deadline) == TerminalRead::ended) report_runtime_error(ErrorKind::input_past_end);
}

// One byte of standard input that is not the console; false at its end.
// Bytes are taken from the block read last; only an empty block means a wait.
bool read_stdin_byte(Console& console, uint8_t& byte) {
  Keyboard& keyboard = console.keyboard;
  while (keyboard.stdin_at == keyboard.stdin_end) {
    present_screen(console);
    ReadResult got = host().read_input(InputSource::standard_input, keyboard.stdin_block, sizeof keyboard.stdin_block,
                                       no_deadline);
    if (got.status == ReadStatus::end) return false;
    if (got.status == ReadStatus::bytes) {
      keyboard.stdin_at = 0;
      keyboard.stdin_end = got.count;
    } else if (got.status == ReadStatus::resized) {
      redraw_screen(console);
    } else if (got.status == ReadStatus::continued) {
      take_terminal_back(console);
    }
  }
  byte = static_cast<uint8_t>(keyboard.stdin_block[keyboard.stdin_at++]);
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

// An answer to the query still on its way would reach the other program or
// the shell as typed text (and be echoed): it is waited for, briefly, once.
void await_fence(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (keyboard.fence != Fence::asked || keyboard.terminal_ended) return;
  take_in_pending_input(console);
  Nanos give_up = host().now() + fence_patience_ns;
  while (keyboard.fence == Fence::asked && host().now() < give_up)
    if (read_terminal(console, give_up) == TerminalRead::ended) break;
  if (keyboard.fence == Fence::asked) keyboard.fence = Fence::silent;  // not waited for again
}

// Whether the terminal may be asked anything (the protocol query behind its
// fence, and so the cursor's place): not one that nothing is drawn on, whose
// output is kept as for a file.
bool may_ask_terminal() { return host().terminal_moves_cursor(); }

void owe_answer(Console& console) { console.keyboard.owed_until = host().now() + answer_patience_ns; }

bool answers_owed(const Keyboard& keyboard) {
  return keyboard.fence_owed || keyboard.decoder.cursor_reports_wanted > 0;
}

// At an ending: the answers still owed are waited for (the fence's comes
// last), then dropped with every key typed ahead, so that none of them
// reaches the shell.
void drop_answers_and_typed_ahead(Console& console) {
  Keyboard& keyboard = console.keyboard;
  take_in_pending_input(console);
  while (answers_owed(keyboard) && !keyboard.terminal_ended && host().now() < keyboard.owed_until)
    if (read_terminal(console, keyboard.owed_until) == TerminalRead::ended) break;
  take_in_pending_input(console);
  keyboard.buffer.clear();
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
  Keyboard& keyboard = console.keyboard;
  // Standard input that is not the console is read by poll_key itself.
  if (!console.stdin_console) return;
  take_in_pending_input(console);
  if (keyboard.buffer.empty()) wait_for_terminal(console);
}

KeyCode wait_key(Console& console, CursorShape shape) {
  Keyboard& keyboard = console.keyboard;
  if (!console.stdin_console) {
    uint8_t byte = 0;
    if (!read_stdin_byte(console, byte)) report_runtime_error(ErrorKind::input_past_end);
    return KeyCode{byte, 0};
  }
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
    TerminalRead got = read_terminal(console, deadline);
    if (got == TerminalRead::ended && deadline == no_deadline) end_program();
    // Without the kitty protocol every byte from the terminal comes from a
    // key being pressed: an Esc ends the pause now, not once it has settled.
    if (got == TerminalRead::input && decoder_waiting(keyboard.decoder) && !keyboard.kitty_pushed &&
        keyboard.fence != Fence::asked)
      break;
  }
  keyboard.pause_running = false;
}

void discard_typed_ahead(Console& console) {
  Keyboard& keyboard = console.keyboard;
  take_in_pending_input(console);
  keyboard.buffer.clear();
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
    if (read_terminal(console, no_deadline) == TerminalRead::ended) return;
  }
}

void start_keyboard(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal()) return;
  host().enter_raw_mode();
  take_in_cooked_input(console);
  if (!may_ask_terminal()) return;
  // Answered whenever input is next read; a terminal that stays silent costs nothing.
  display_raw(console.display, sequence::kitty_query);
  keyboard.fence = Fence::asked;
  keyboard.fence_owed = true;
  owe_answer(console);
}

void finish_keyboard(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal()) return;
  keyboard.finishing = true;
  keyboard.quiet = true;
  drop_answers_and_typed_ahead(console);
  // The display has already sent everything it held, so this goes out last.
  if (keyboard.kitty_pushed) host().write_terminal(sequence::kitty_pop);
  keyboard.kitty_pushed = false;
  host().set_restore_sequence("");
  host().restore_terminal();
}

void suspend_keyboard(Console& console) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal()) return;
  // Keys typed so far stay ours; the other program gets only what comes later.
  take_in_pending_input(console);
  await_fence(console);
  if (keyboard.kitty_pushed) {
    display_raw(console.display, sequence::kitty_pop);
    present_screen(console);
    host().set_restore_sequence("");
  }
  host().restore_terminal();
}

void resume_keyboard(Console& console) { enter_raw_mode_again(console); }

bool ask_cursor_position(Console& console, int& row, int& col) {
  Keyboard& keyboard = console.keyboard;
  if (!host().has_terminal() || keyboard.terminal_ended || keyboard.fence == Fence::none) return false;
  await_fence(console);
  if (keyboard.fence == Fence::silent) return false;
  // Straight to the terminal: drawing first would move the cursor asked about.
  ++keyboard.decoder.cursor_reports_wanted;
  keyboard.cursor_reported = false;
  host().write_terminal(sequence::cursor_query);
  owe_answer(console);
  bool was_quiet = keyboard.quiet;
  keyboard.quiet = true;
  Nanos give_up = host().now() + cursor_patience_ns;
  while (!keyboard.cursor_reported && host().now() < give_up)
    if (read_terminal(console, give_up) == TerminalRead::ended) break;
  keyboard.quiet = was_quiet;
  if (!keyboard.cursor_reported) return false;
  keyboard.cursor_reported = false;
  row = keyboard.cursor_row;
  col = keyboard.cursor_col;
  return true;
}

bool kitty_keyboard_active(const Console& console) { return console.keyboard.kitty_pushed; }

}  // namespace dialfrag
