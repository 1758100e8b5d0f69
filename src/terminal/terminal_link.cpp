#include "terminal/terminal_link.h"

#include <signal.h>

#include <algorithm>
#include <string_view>

#include "runtime/ending.h"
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
// Reads of what the terminal has already sent before the program goes on.
constexpr int pending_reads = 64;

// The kitty keyboard protocol, pushed with the flags the decoder reads, popped
// again at every ending, at a stop and around another program.
void push_protocol(TerminalLink& link) {
  display_raw(link.display, sequence::kitty_push);
  host().set_restore_sequence(sequence::kitty_pop);
  link.protocol.pushed = true;
}

bool answers_owed(const TerminalLink& link) {
  return link.protocol.fence_owed || link.decoder.cursor_reports_wanted > 0;
}

// What a second signal, ended from its handler, is to wait for and drop.
void tell_answers_owed(const TerminalLink& link) {
  int owed = (link.protocol.fence_owed ? 1 : 0) + link.decoder.cursor_reports_wanted;
  host().set_answers_owed(owed, link.owed_until);
}

void owe_answer(TerminalLink& link) {
  link.owed_until = host().now() + answer_patience_ns;
  tell_answers_owed(link);
}

// The answers become facts; the presses stay, in the order typed.
void take_answers(TerminalLink& link, std::size_t from) {
  KeyboardProtocol& protocol = link.protocol;
  auto kept = link.presses.begin() + static_cast<std::ptrdiff_t>(from);
  for (auto event = kept; event != link.presses.end(); ++event) {
    switch (event->kind) {
      case TermEvent::kitty_flags: protocol.spoken = true; break;
      case TermEvent::device_attributes:
        protocol.fence_owed = false;
        if (protocol.fence == Fence::asked) {
          protocol.fence = Fence::answered;
          if (protocol.spoken && !link.finishing) push_protocol(link);
        }
        break;
      case TermEvent::cursor_report:
        link.cursor_reported = true;
        link.cursor_row = event->row;
        link.cursor_col = event->col;
        break;
      default: *kept++ = *event; break;
    }
  }
  link.presses.erase(kept, link.presses.end());
  tell_answers_owed(link);
}

void settle_escape_if_due(TerminalLink& link) {
  if (decoder_waiting(link.decoder) && host().now() >= link.escape_deadline) {
    std::size_t from = link.presses.size();
    decode_timeout(link.decoder, link.presses);
    take_answers(link, from);
  }
}

// One read of what the terminal has sent; false at the end of its input.
bool read_terminal(TerminalLink& link) {
  char bytes[4096];
  ReadResult got = host().read_input(InputSource::terminal, bytes, sizeof bytes);
  if (got.status == ReadStatus::end) {
    link.ended = true;
    return false;
  }
  if (got.status == ReadStatus::nothing) return true;
  if (link.cooked_input) std::replace(bytes, bytes + got.count, '\n', '\r');
  std::size_t from = link.presses.size();
  decode_keys(link.decoder, std::string_view(bytes, got.count), link.presses);
  link.escape_deadline = host().now() + escape_timeout_ns;
  take_answers(link, from);
  return true;
}

// One read of standard input, into the block the keyboard takes its bytes
// from; false at the end of the input.
bool read_standard_input(TerminalLink& link) {
  ReadResult got = host().read_input(InputSource::standard_input, link.stdin_block, sizeof link.stdin_block);
  if (got.status == ReadStatus::end) return false;
  if (got.status == ReadStatus::bytes) {
    link.stdin_at = 0;
    link.stdin_end = got.count;
  }
  return true;
}

// The fewest bytes after which a line begun so could end the reading, its
// CR included: a number of up to three digits (ATV0), a line that begins
// with CONNECT, and once the call command is out any result of the call in
// words. A line that can be none of them must end first, and a new one needs
// at least a digit and its CR. (An echo ends nothing; counting it as a stop
// only makes the reads smaller.)
std::size_t bytes_to_a_stop(const TerminalLink& link, std::string_view begun) {
  constexpr std::size_t shortest_line = 2;  // "1" CR
  bool digits = begun.size() <= 3 &&
                std::all_of(begun.begin(), begun.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::size_t fewest = digits ? (begun.empty() ? shortest_line : 1) : 1 + shortest_line;
  auto word = [&](std::string_view stop, bool more_follows) {
    if (stop.starts_with(begun)) fewest = std::min(fewest, stop.size() - begun.size() + 1);
    else if (begun.starts_with(stop) && (more_follows || begun[stop.size()] == ' ')) fewest = 1;
  };
  word("CONNECT", true);
  if (link.line_stops_at_result)
    for (std::string_view stop : {"NO CARRIER", "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"}) word(stop, false);
  return fewest;
}

// One read of what the modem line has sent, as much as may be taken: never
// past the end of a line that may end the reading, since what follows it is
// the game's and a terminal takes nothing back. That line ends the reading at
// its CR (or LF); an LF behind the CR stays on the line too, since a byte of a
// terminal device cannot be looked at without taking it from the game.
void read_modem_line(TerminalLink& link) {
  char block[line_block_size];
  std::size_t size = std::min(line_block_size, bytes_to_a_stop(link, link.line_begun));
  ReadResult got = host().read_input(InputSource::modem_line, block, size);
  if (got.status == ReadStatus::nothing) return;
  if (got.status == ReadStatus::end) {
    link.line_watched = false;  // the line is gone (a hang-up)
    return;
  }
  link.line_heard = true;
  for (std::size_t i = 0; i < got.count; ++i) {
    char byte = block[i];
    link.line_bytes.push_back(byte);
    if (byte != '\r' && byte != '\n') {
      if (link.line_begun.size() < line_kept_length(link)) link.line_begun.push_back(byte);
      continue;
    }
    // The read's size makes a stop its last byte.
    bool stop = line_ends_reading(link, link.line_begun);
    link.line_begun.clear();
    if (stop) {
      link.line_watched = false;
      return;
    }
  }
}

void take_in_cooked_input(TerminalLink& link, Screen& screen) {
  link.cooked_input = true;
  link_take_pending(link, screen);
  link.cooked_input = false;
}

// The run's mode and the protocol again, after another program or the shell
// had the terminal; keys typed in the meantime are taken in.
void enter_raw_mode_again(TerminalLink& link, Screen& screen) {
  host().enter_raw_mode();
  take_in_cooked_input(link, screen);
  if (link.protocol.pushed) push_protocol(link);
}

// The whole screen again (while ending, the ending's screen).
void draw_again(TerminalLink& link, Screen& screen) {
  display_invalidate(link.display);
  if (link.finishing) display_finish(link.display, screen, link.end_row);
  else if (!link.quiet) link_present(link, screen);
}

// The answers still owed are waited for, up to a second after the question
// that asked for them, and taken in with whatever else came.
void await_answers_owed(TerminalLink& link, Screen& screen) {
  link_take_pending(link, screen);
  while (answers_owed(link) && !link.ended && host().now() < link.owed_until)
    if (link_wait(link, screen, link.owed_until) == LinkWait::ended) break;
  link_take_pending(link, screen);
}

// An answer to the start's question still on its way would reach another
// program or the shell as typed text (and be echoed): it is waited for,
// briefly, once.
void await_fence(TerminalLink& link, Screen& screen) {
  KeyboardProtocol& protocol = link.protocol;
  if (protocol.fence != Fence::asked || link.ended) return;
  link_take_pending(link, screen);
  Nanos give_up = host().now() + fence_patience_ns;
  while (protocol.fence == Fence::asked && host().now() < give_up)
    if (link_wait(link, screen, give_up) == LinkWait::ended) break;
  if (protocol.fence == Fence::asked) protocol.fence = Fence::silent;  // not waited for again
}

// Job control: the answers owed are taken so that none reaches the shell,
// the terminal is put back as at an ending, the program stops; when it is
// continued the mode, the protocol and the whole screen come back.
void carry_out_stop(TerminalLink& link, Screen& screen) {
  link.stopping = true;
  await_answers_owed(link, screen);
  link.stopping = false;
  if (link.protocol.pushed) display_raw(link.display, sequence::kitty_pop);
  display_raw(link.display, terminal_reset(link.display));
  display_flush(link.display);
  host().restore_terminal();
  host().stop_program();
  enter_raw_mode_again(link, screen);
  draw_again(link, screen);
}

LinkWait carry_out_wake_up(TerminalLink& link, Screen& screen, const Wake& wake) {
  switch (wake.what) {
    case Woken::resized:
      if (!link.quiet) {
        display_invalidate(link.display);
        link_present(link, screen);
      }
      break;
    case Woken::continued:
      // Stopped from outside without the terminal put back: the shell may
      // have set a mode of its own meanwhile.
      if (host().has_terminal()) enter_raw_mode_again(link, screen);
      draw_again(link, screen);
      break;
    case Woken::signalled:
      // An end while ending too: the ending's steps are carried out once
      // more, then the program ends by the signal.
      if (wake.signal != SIGTSTP) end_on_signal(wake.signal);
      if (!link.stopping) carry_out_stop(link, screen);
      break;
    default: break;
  }
  return LinkWait::woken;
}

}  // namespace

void link_start(TerminalLink& link, Screen& screen, bool keyboard_is_ours) {
  display_start(link.display);
  link.keyboard_ours = keyboard_is_ours;
  if (!host().has_terminal()) return;
  host().enter_raw_mode();
  take_in_cooked_input(link, screen);
  if (!keyboard_is_ours || !link.display.drawn) return;
  // Answered whenever input is next read.
  display_raw(link.display, sequence::kitty_query);
  link.protocol.fence = Fence::asked;
  link.protocol.fence_owed = true;
  owe_answer(link);
}

LinkWait link_wait(TerminalLink& link, Screen& screen, Nanos deadline, bool standard_input) {
  bool terminal = host().has_terminal() && link.keyboard_ours && !link.ended && !standard_input;
  Nanos until = deadline;
  bool escape_first = terminal && decoder_waiting(link.decoder) &&
                      (deadline == no_deadline || link.escape_deadline < deadline);
  if (escape_first) until = link.escape_deadline;
  // A terminal that can give no more, with no time limit, would wait for ever.
  if (!terminal && !standard_input && until == no_deadline) return link.ended ? LinkWait::ended : LinkWait::timeout;
  // Everything drawn so far is shown before the wait.
  if (!link.quiet && (until == no_deadline || until > host().now())) link_present(link, screen);
  Watch watch;
  watch.terminal = terminal;
  watch.standard_input = standard_input;
  // What the line sent waits for the console before more is read.
  watch.modem_line = link.line_watched && link.line_bytes.size() < line_bytes_limit;
  Wake wake = host().wait_input(watch, until);
  switch (wake.what) {
    case Woken::input:
      if (wake.source == InputSource::modem_line) {
        read_modem_line(link);
        return LinkWait::input;
      }
      if (wake.source == InputSource::standard_input)
        return read_standard_input(link) ? LinkWait::input : LinkWait::ended;
      return read_terminal(link) ? LinkWait::input : LinkWait::ended;
    case Woken::timeout:
      if (escape_first) {
        settle_escape_if_due(link);
        return LinkWait::settled;
      }
      return !terminal && !standard_input && link.ended ? LinkWait::ended : LinkWait::timeout;
    default: return carry_out_wake_up(link, screen, wake);
  }
}

void link_watch_line(TerminalLink& link) {
  link.line_watched = true;
  // One read, as large as a terminal's input buffer: a line that keeps
  // sending cannot hold the program here, and its share of the waits stays
  // one read each.
  char bytes[line_block_size];
  host().read_input(InputSource::modem_line, bytes, sizeof bytes);
}

std::size_t line_kept_length(const TerminalLink& link) {
  std::size_t kept = static_cast<std::size_t>(screen_cols);
  for (const std::string& echo : link.line_echoes) kept = std::max(kept, echo.size() + 1);
  return kept;
}

bool line_is_echo(const TerminalLink& link, std::string_view line) {
  return std::find(link.line_echoes.begin(), link.line_echoes.end(), line) != link.line_echoes.end();
}

bool line_ends_reading(const TerminalLink& link, std::string_view line) {
  if (line.empty() || line_is_echo(link, line)) return false;
  ModemResult result = modem_result(line);
  return result == ModemResult::connect || (link.line_stops_at_result && ends_call(result));
}

void link_take_pending(TerminalLink& link, Screen& screen) {
  // Another program's keyboard (cat | dialfrag -d) is never read.
  if (!host().has_terminal() || !link.keyboard_ours || link.ended) return;
  // Right after a read that took everything, there is nothing to look for.
  for (int reads = 0; reads < pending_reads && host().may_have_input(InputSource::terminal); ++reads) {
    LinkWait got = link_wait(link, screen, host().now());
    if (got == LinkWait::timeout || got == LinkWait::ended) break;
  }
  settle_escape_if_due(link);
}

void link_present(TerminalLink& link, Screen& screen) {
  display_present(link.display, screen);
  host().flush_stdout();
}

void link_finish(TerminalLink& link, Screen& screen, int end_row) {
  link.end_row = end_row;
  if (!host().has_terminal()) return;
  link.finishing = true;
  link.quiet = true;
  await_answers_owed(link, screen);
  link.presses.clear();
  // The display has already sent everything it held, so this goes out last.
  if (link.protocol.pushed) host().write_terminal(sequence::kitty_pop);
  link.protocol.pushed = false;
  host().set_restore_sequence("");
  host().restore_terminal();
}

void link_lend(TerminalLink& link, Screen& screen) {
  if (!host().has_terminal()) return;
  // Keys typed so far stay ours; the other program gets only what comes later.
  link_take_pending(link, screen);
  await_fence(link, screen);
  if (link.protocol.pushed) {
    display_raw(link.display, sequence::kitty_pop);
    link_present(link, screen);
    host().set_restore_sequence("");
  }
  host().restore_terminal();
}

void link_take_back(TerminalLink& link, Screen& screen) {
  display_forget_terminal_state(link.display);
  if (!host().has_terminal()) return;
  enter_raw_mode_again(link, screen);
}

bool link_cursor_position(TerminalLink& link, Screen& screen, int& row, int& col) {
  if (!host().has_terminal() || link.ended || link.protocol.fence == Fence::none) return false;
  await_fence(link, screen);
  if (link.protocol.fence != Fence::answered) return false;
  // Straight to the terminal: drawing first would move the cursor asked about.
  ++link.decoder.cursor_reports_wanted;
  link.cursor_reported = false;
  host().write_terminal(sequence::cursor_query);
  owe_answer(link);
  bool was_quiet = link.quiet;
  link.quiet = true;
  Nanos give_up = host().now() + cursor_patience_ns;
  while (!link.cursor_reported && host().now() < give_up)
    if (link_wait(link, screen, give_up) == LinkWait::ended) break;
  link.quiet = was_quiet;
  if (!link.cursor_reported) return false;
  link.cursor_reported = false;
  row = link.cursor_row;
  col = link.cursor_col;
  return true;
}

}  // namespace dialfrag
