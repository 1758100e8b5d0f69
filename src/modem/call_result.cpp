#include "modem/call_result.h"

#include <cstring>
#include <string_view>

#include "console/keyboard.h"
#include "console/status_row.h"
#include "platform/host.h"

namespace dialfrag {
namespace {

constexpr std::string_view wait_entry = "DIALFRAG_WAIT=";
constexpr int longest_wait = 600;
constexpr Nanos second = 1'000'000'000;
// Enough of a bad value to recognise it.
constexpr std::size_t value_shown = 40;

// 1 to 600 in decimal digits only; 0 for anything else.
int wait_seconds_of(std::string_view value) {
  if (value.empty() || value.size() > 3) return 0;
  int seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds <= longest_wait ? seconds : 0;
}

// Control bytes and bytes over 126 would act on the terminal: shown as '?'.
std::string shown_value(std::string_view value) {
  std::string shown;
  for (char c : value.substr(0, value_shown)) shown.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
  if (value.size() > value_shown) shown += "...";
  return shown;
}

}  // namespace

void read_wait_setting(CallState& call, char* const* environment) {
  for (char* const* entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, wait_entry.data(), wait_entry.size()) != 0) continue;
    std::string_view value(*entry + wait_entry.size());
    call.wait_seconds = wait_seconds_of(value);
    if (call.wait_seconds == 0)
      call.wait_warning = "dialfrag: DIALFRAG_WAIT=" + shown_value(value) +
                          " is not a number of seconds from 1 to 600; the call's result is not waited for\n";
    return;
  }
}

void wait_for_call_result(Console& console, ModemLines& lines) {
  CallState& call = lines.call;
  if (call.wait_seconds == 0 || !call.placed || lines.watched_port == 0) return;
  take_line_words(console);
  if (console.words.result != ModemResult::none) return;
  // A key typed before the wait (the one that ended the pause) does not end it.
  discard_typed_ahead(console);
  Nanos end = host().now() + call.wait_seconds * second;
  for (;;) {
    Nanos now = host().now();
    if (now >= end) {
      call.waited = CallState::Waited::timed_out;
      break;
    }
    int64_t left = (end - now + second - 1) / second;
    show_wait_note(console, "waiting for the result, " + std::to_string(left) + " s left");
    // Row 25 counts down a second at a time.
    if (key_waiting_after_wait(console, end - (left - 1) * second)) {
      discard_typed_ahead(console);
      call.waited = CallState::Waited::ended_by_key;
      break;
    }
    if (console.words.result != ModemResult::none) break;
  }
  show_wait_note(console, "");
}

EndingNote ending_note(const Console& console, const ModemLines& lines) {
  EndingNote note;
  note.warning = lines.call.wait_warning;
  if (lines.first_failure.failed) {
    note.line = failure_line(lines.first_failure);
    note.exit_code = error_number(lines.first_failure.kind);
    return note;
  }
  const LineWords& words = console.words;
  const CallState& call = lines.call;
  if (words.result != ModemResult::none && words.result != ModemResult::connect) {
    note.line = words.label + ": " + words.result_text + ": the call was not made";
    note.exit_code = 1;
    return note;
  }
  if (call.wait_seconds == 0 || !call.placed || lines.watched_port == 0) return note;
  if (words.result == ModemResult::connect) {
    note.line = words.label + ": " + words.result_text;
    return note;
  }
  note.exit_code = 1;
  if (call.waited == CallState::Waited::ended_by_key)
    note.line = words.label + ": no result: the wait was ended by a key";
  else note.line = words.label + ": no result within " + std::to_string(call.wait_seconds) + " s";
  return note;
}

}  // namespace dialfrag
