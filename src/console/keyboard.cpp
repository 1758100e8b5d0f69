#include "console/keyboard.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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
// Standard input that is not the console is read a block at a time.
constexpr std::size_t stdin_block_size = 65536;

enum class Fence : uint8_t { none, asked, answered, silent };

struct KeyboardState {
  std::deque<KeyCode> buffer;  // the keyboard buffer; its front is the look-ahead
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  Nanos escape_deadline = 0;  // when bytes the decoder holds settle as keys
  bool terminal_ended = false;
  // Input typed while the terminal was still (or again) in its own mode is
  // being taken in: its line discipline has turned Enter into a line feed.
  bool cooked_input = false;

  bool hold_request = false;
  bool printer_request = false;
  bool hold = false;
  bool pause_running = false;

  Fence fence = Fence::none;
  // The fence's answer has not come (whatever was decided without it), and
  // how long an ending waits for it and for cursor reports still owed.
  bool fence_owed = false;
  Nanos owed_until = 0;
  bool kitty_spoken = false;  // the terminal answered the protocol query
  bool kitty_pushed = false;
  bool finishing = false;
  // Waits that must not draw: while ending (the display has been handed
  // back) and while a cursor position report is awaited.
  bool quiet = false;
  bool cursor_reported = false;
  int cursor_row = 0;
  int cursor_col = 0;

  // Standard input read but not yet taken as keys: bytes stdin_at to stdin_end.
  char stdin_block[stdin_block_size];
  std::size_t stdin_at = 0;
  std::size_t stdin_end = 0;
};

KeyboardState kb;

// The kitty keyboard protocol: asked for behind a fence of the primary
// device attributes, pushed with the flags the decoder reads, popped again
// at every ending and around another program.
void push_kitty() {
  display_raw(sequence::kitty_push);
  host().set_restore_sequence(sequence::kitty_pop);
  kb.kitty_pushed = true;
}

// The answers to the protocol query and its fence.
void take_answer(const TermEvent& event) {
  if (event.kind == TermEvent::kitty_flags) {
    kb.kitty_spoken = true;
    return;
  }
  kb.fence_owed = false;
  if (kb.fence == Fence::asked) {
    kb.fence = Fence::answered;
    if (kb.kitty_spoken && !kb.finishing) push_kitty();
  }
}

// While a hold is in force, the lock keys, Alt and Ins are held back without
// effect, Shift and Ctrl act as usual, and any other key is held back and
// ends the hold.
void watch_during_hold(const TermEvent& event) {
  switch (event.kind) {
    case TermEvent::hold:
      return;  // the Num Lock key
    case TermEvent::press_only:
      if (event.lone == TermEvent::none) kb.hold = false;
      return;
    case TermEvent::key:
      if (!(event.ch == 0 && event.ext == 82)) kb.hold = false;
      return;
    default:
      kb.hold = false;
      return;
  }
}

// The key-press watch: sees every press before it reaches the buffer.
void watch(const TermEvent& event) {
  switch (event.kind) {
    case TermEvent::kitty_flags:
    case TermEvent::device_attributes:
      take_answer(event);
      return;
    case TermEvent::cursor_report:
      kb.cursor_reported = true;
      kb.cursor_row = event.row;
      kb.cursor_col = event.col;
      return;
    default:
      break;
  }
  kb.pause_running = false;
  if (kb.hold) {
    watch_during_hold(event);
    return;
  }
  switch (event.kind) {
    case TermEvent::hold:
      kb.hold_request = true;
      return;
    case TermEvent::printer_copy:
      kb.printer_request = true;
      kb.buffer.push_back(KeyCode{0, 114});
      return;
    case TermEvent::key:
      kb.buffer.push_back(KeyCode{event.ch, event.ext});
      return;
    default:
      return;
  }
}

void watch_events() {
  for (const TermEvent& event : kb.events) watch(event);
  kb.events.clear();
}

void settle_escape_if_due() {
  if (decoder_waiting(kb.decoder) && host().now() >= kb.escape_deadline) {
    decode_timeout(kb.decoder, kb.events);
    watch_events();
  }
}

// What a read of terminal input gave: bytes, a lone Esc settled by its
// timeout, nothing, a resize (or a continue after a stop), or the end of the
// terminal's input.
enum class Read : uint8_t { input, settled, timeout, resized, ended };

void take_terminal_back();

// One read of terminal input until the deadline (sooner when a lone Esc is
// due to settle); what arrives goes through the watch. Sleeps in the kernel.
Read read_terminal(Nanos deadline) {
  if (kb.terminal_ended || !host().has_terminal()) {
    if (deadline != no_deadline) {
      // Nothing is drawn, but what standard output holds goes out before the wait.
      if (!kb.quiet) present_screen();
      host().sleep_until(deadline);
    }
    return kb.terminal_ended ? Read::ended : Read::timeout;
  }
  Nanos until = deadline;
  bool escape_first = decoder_waiting(kb.decoder) && (deadline == no_deadline || kb.escape_deadline < deadline);
  if (escape_first) until = kb.escape_deadline;
  // Everything drawn so far is shown before the wait (not while ending: the
  // display has been handed back by then).
  if (!kb.quiet && (until == no_deadline || until > host().now())) present_screen();
  char bytes[4096];
  ReadResult got = host().read_input(InputSource::terminal, bytes, sizeof bytes, until);
  switch (got.status) {
    case ReadStatus::bytes:
      if (kb.cooked_input) std::replace(bytes, bytes + got.count, '\n', '\r');
      decode_keys(kb.decoder, std::string_view(bytes, got.count), kb.events);
      kb.escape_deadline = host().now() + escape_timeout_ns;
      watch_events();
      return Read::input;
    case ReadStatus::timeout:
      if (escape_first) {
        settle_escape_if_due();
        return Read::settled;
      }
      return Read::timeout;
    case ReadStatus::resized:
      if (!kb.quiet) {
        redraw_screen();
        present_screen();
      }
      return Read::resized;
    case ReadStatus::continued:
      take_terminal_back();
      return Read::resized;
    case ReadStatus::end:
      kb.terminal_ended = true;
      return Read::ended;
  }
  return Read::timeout;
}

// Takes in the terminal input that is already there, without waiting; a
// terminal that keeps sending cannot hold the program here for ever.
void take_in_pending_input() {
  if (!host().has_terminal() || kb.terminal_ended) return;
  for (int reads = 0; reads < 64; ++reads) {
    Read got = read_terminal(host().now());
    if (got == Read::timeout || got == Read::ended) break;
  }
  settle_escape_if_due();
}

// Keys typed before raw mode began (at the start, or while another program
// had the terminal) are already waiting; they are taken in at once.
void take_in_cooked_input() {
  kb.cooked_input = true;
  take_in_pending_input();
  kb.cooked_input = false;
}

// The run's mode and the keyboard protocol again, after another program or
// the shell had the terminal.
void enter_raw_mode_again() {
  if (!host().has_terminal()) return;
  host().enter_raw_mode();
  take_in_cooked_input();
  if (kb.kitty_pushed) push_kitty();
}

// The program was stopped with the terminal put back as at an ending and has
// been continued: the mode, the protocol and the whole screen come back
// (while ending, the ending's screen), and the wait goes on.
void take_terminal_back() {
  enter_raw_mode_again();
  redraw_screen();
  if (kb.finishing) display_finish(console.end_row);
  else if (!kb.quiet) present_screen();
}

// A wait for terminal input with no time limit; a terminal that can give no
// more (it would otherwise wait for ever) is input past its end.
void wait_for_terminal() {
  if (read_terminal(no_deadline) == Read::ended) report_runtime_error(ErrorKind::input_past_end);
}

// One byte of standard input that is not the console; false at its end.
// Bytes are taken from the block read last; only an empty block means a wait.
bool read_stdin_byte(uint8_t& byte) {
  while (kb.stdin_at == kb.stdin_end) {
    present_screen();
    ReadResult got = host().read_input(InputSource::standard_input, kb.stdin_block, sizeof kb.stdin_block, no_deadline);
    if (got.status == ReadStatus::end) return false;
    if (got.status == ReadStatus::bytes) {
      kb.stdin_at = 0;
      kb.stdin_end = got.count;
    } else if (got.status == ReadStatus::resized) {
      redraw_screen();
    } else if (got.status == ReadStatus::continued) {
      take_terminal_back();
    }
  }
  byte = static_cast<uint8_t>(kb.stdin_block[kb.stdin_at++]);
  return true;
}

// The next key of the buffer that poll_key returns, dropping Ctrl-Break and
// unlisted extended keys; false when none is left.
bool take_polled_key(KeyCode& key) {
  while (!kb.buffer.empty()) {
    key = kb.buffer.front();
    kb.buffer.pop_front();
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
void act_on_requests() {
  for (;;) {
    if (kb.printer_request) {
      kb.printer_request = false;
      toggle_printer_copy();
    }
    if (!kb.hold_request || !kb.buffer.empty()) return;
    kb.hold_request = false;
    kb.hold = true;
    while (kb.hold) wait_for_terminal();
  }
}

// An answer to the query still on its way would reach the other program or
// the shell as typed text (and be echoed): it is waited for, briefly, once.
void await_fence() {
  if (kb.fence != Fence::asked || kb.terminal_ended) return;
  take_in_pending_input();
  Nanos give_up = host().now() + fence_patience_ns;
  while (kb.fence == Fence::asked && host().now() < give_up)
    if (read_terminal(give_up) == Read::ended) break;
  if (kb.fence == Fence::asked) kb.fence = Fence::silent;  // not waited for again
}

void owe_answer() { kb.owed_until = host().now() + answer_patience_ns; }

bool answers_owed() { return kb.fence_owed || kb.decoder.cursor_reports_wanted > 0; }

// At an ending: the answers still owed are waited for (the fence's comes
// last), then dropped with every key typed ahead, so that none of them
// reaches the shell.
void drop_answers_and_typed_ahead() {
  take_in_pending_input();
  while (answers_owed() && !kb.terminal_ended && host().now() < kb.owed_until)
    if (read_terminal(kb.owed_until) == Read::ended) break;
  take_in_pending_input();
  kb.buffer.clear();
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
    case 71: case 72: case 73: case 75: case 77: case 79: case 80: case 81: case 82: case 83:
      return true;
    default:
      break;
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

Text poll_key() {
  if (!console.stdin_console) {
    uint8_t byte = 0;
    // Input that has ended is a failure, as at the number prompt.
    if (!read_stdin_byte(byte)) report_runtime_error(ErrorKind::input_past_end);
    char c = static_cast<char>(byte);
    return Text(std::string_view(&c, 1));
  }
  take_in_pending_input();
  KeyCode key;
  return take_polled_key(key) ? key_text(key) : Text();
}

void wait_for_key_press() {
  // Standard input that is not the console is read by poll_key itself.
  if (!console.stdin_console) return;
  take_in_pending_input();
  if (kb.buffer.empty()) wait_for_terminal();
}

KeyCode wait_key(CursorShape shape) {
  if (!console.stdin_console) {
    uint8_t byte = 0;
    if (!read_stdin_byte(byte)) report_runtime_error(ErrorKind::input_past_end);
    return KeyCode{byte, 0};
  }
  for (;;) {
    take_in_pending_input();
    if (kb.buffer.empty()) {
      show_cursor(shape);
      for (;;) {
        act_on_requests();
        if (!kb.buffer.empty()) break;
        wait_for_terminal();
        if (!kb.buffer.empty()) break;
      }
    }
    hide_cursor();
    KeyCode key = kb.buffer.front();
    kb.buffer.pop_front();
    if (key.ch == 0 && key.ext != 0 && !listed_extended_code(key.ext)) continue;
    return key;
  }
}

bool peek_key(KeyCode& key) {
  if (!console.stdin_console) return false;
  take_in_pending_input();
  while (!kb.buffer.empty()) {
    KeyCode front = kb.buffer.front();
    if (front.ch != 0 || front.ext == 0 || listed_extended_code(front.ext)) {
      key = front;
      return true;
    }
    kb.buffer.pop_front();
  }
  return false;
}

void pause_seconds(int32_t seconds) {
  int64_t ticks = pause_ticks(seconds);
  Nanos deadline = ticks > 0 ? tick_deadline(host().now(), ticks) : no_deadline;
  Nanos stopped = host().stopped_time();
  // Keys typed before the call are not presses during the pause.
  take_in_pending_input();
  kb.pause_running = true;
  while (kb.pause_running) {
    if (deadline != no_deadline) {
      // Time spent stopped by job control does not count: after a continue
      // the pause goes on for what was left of it, to a tick of the clock.
      Nanos stopped_now = host().stopped_time();
      if (stopped_now != stopped) deadline = tick_deadline(deadline + (stopped_now - stopped) - 1, 1);
      stopped = stopped_now;
      if (host().now() >= deadline) break;
    }
    Read got = read_terminal(deadline);
    if (got == Read::ended && deadline == no_deadline) end_program();
    // Without the kitty protocol every byte from the terminal comes from a
    // key being pressed: an Esc ends the pause now, not once it has settled.
    if (got == Read::input && decoder_waiting(kb.decoder) && !kb.kitty_pushed && kb.fence != Fence::asked) break;
  }
  kb.pause_running = false;
}

void discard_typed_ahead() {
  take_in_pending_input();
  kb.buffer.clear();
}

void wait_any_character_key() {
  if (!console.stdin_console) return;
  for (;;) {
    while (!kb.buffer.empty()) {
      KeyCode key = kb.buffer.front();
      kb.buffer.pop_front();
      if (key.ch != 0) return;
    }
    if (read_terminal(no_deadline) == Read::ended) return;
  }
}

void start_keyboard() {
  kb.buffer.clear();
  kb.decoder = KeyDecoder{};
  kb.events.clear();
  kb.escape_deadline = 0;
  kb.terminal_ended = false;
  kb.hold_request = kb.printer_request = kb.hold = kb.pause_running = false;
  kb.fence = Fence::none;
  kb.fence_owed = false;
  kb.owed_until = 0;
  kb.kitty_spoken = kb.kitty_pushed = kb.finishing = kb.quiet = false;
  kb.cursor_reported = false;
  kb.stdin_at = kb.stdin_end = 0;
  if (!host().has_terminal()) return;
  host().enter_raw_mode();
  take_in_cooked_input();
  // Answered whenever input is next read; a terminal that stays silent costs nothing.
  display_raw(sequence::kitty_query);
  kb.fence = Fence::asked;
  kb.fence_owed = true;
  owe_answer();
}

void finish_keyboard() {
  if (!host().has_terminal()) return;
  kb.finishing = true;
  kb.quiet = true;
  drop_answers_and_typed_ahead();
  // The display has already sent everything it held, so this goes out last.
  if (kb.kitty_pushed) host().write_terminal(sequence::kitty_pop);
  kb.kitty_pushed = false;
  host().set_restore_sequence("");
  host().restore_terminal();
}

void suspend_keyboard() {
  if (!host().has_terminal()) return;
  // Keys typed so far stay ours; the other program gets only what comes later.
  take_in_pending_input();
  await_fence();
  if (kb.kitty_pushed) {
    display_raw(sequence::kitty_pop);
    present_screen();
    host().set_restore_sequence("");
  }
  host().restore_terminal();
}

void resume_keyboard() { enter_raw_mode_again(); }

bool ask_cursor_position(int& row, int& col) {
  if (!host().has_terminal() || kb.terminal_ended || kb.fence == Fence::none) return false;
  await_fence();
  if (kb.fence == Fence::silent) return false;
  // Straight to the terminal: drawing first would move the cursor asked about.
  ++kb.decoder.cursor_reports_wanted;
  kb.cursor_reported = false;
  host().write_terminal(sequence::cursor_query);
  owe_answer();
  bool was_quiet = kb.quiet;
  kb.quiet = true;
  Nanos give_up = host().now() + cursor_patience_ns;
  while (!kb.cursor_reported && host().now() < give_up)
    if (read_terminal(give_up) == Read::ended) break;
  kb.quiet = was_quiet;
  if (!kb.cursor_reported) return false;
  kb.cursor_reported = false;
  row = kb.cursor_row;
  col = kb.cursor_col;
  return true;
}

bool kitty_keyboard_active() { return kb.kitty_pushed; }

}  // namespace dialfrag
