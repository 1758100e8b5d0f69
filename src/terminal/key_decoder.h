// Turns the bytes a terminal sends into the presses of a PC keyboard: a
// character code, or character code 0 with an extended code. One table maps
// escape sequences to keys; answers to the program's queries come out as
// events of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cp437.h"

namespace dialfrag {

struct TermEvent {
  enum Kind : uint8_t {
    key,                // a press that reaches the keyboard buffer as (ch, ext); (0, 0) is Ctrl-Break
    press_only,         // a press that never reaches the buffer: Shift, Ctrl, Alt or a lock key alone,
                        // or a key the PC gives no code for (lone = none)
    hold,               // Ctrl-NumLock or Pause: ends a pause, leaves a hold request, reaches no buffer
                        // (lone = num_lock)
    printer_copy,       // Ctrl-PrtSc: leaves a printer-copy request and reaches the buffer as (0, 114)
    kitty_flags,        // answer to CSI ? u: the terminal speaks the kitty keyboard protocol (value = flags)
    device_attributes,  // answer to CSI c (the fence)
    cursor_report,      // answer to CSI 6 n: row, col
  };
  Kind kind;
  uint8_t ch = 0;
  uint8_t ext = 0;
  // Alone-press identity for the hold rules: which modifier or lock key.
  enum Lone : uint8_t { none, shift, ctrl, alt, caps_lock, num_lock, scroll_lock } lone = none;
  uint16_t row = 0;  // cursor_report row; kitty_flags value
  uint16_t col = 0;
};

struct KeyDecoder {
  std::string pending;            // bytes of a sequence not yet complete (never over decoder_pending_limit)
  int cursor_reports_wanted = 0;  // CSI r;c R is a report only while a CSI 6 n is outstanding
  bool skipping = false;          // inside a sequence too long to keep: its remaining bytes are dropped
};

// Feeds bytes; appends the events they complete.
void decode_keys(KeyDecoder& decoder, std::string_view bytes, std::vector<TermEvent>& out);
// True while bytes are pending that a short timeout should settle (a lone Esc).
bool decoder_waiting(const KeyDecoder& decoder);
// The Esc timeout passed with bytes pending: settles them as keys.
void decode_timeout(KeyDecoder& decoder, std::vector<TermEvent>& out);

// How long a lone Esc waits for the rest of a sequence.
inline constexpr int64_t escape_timeout_ns = 25'000'000;

// The longest escape sequence kept; a longer one is dropped up to its end.
inline constexpr std::size_t decoder_pending_limit = 80;

}  // namespace dialfrag
