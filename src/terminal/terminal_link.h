// The link to the terminal: what it shows (the display), what it sends (the
// bytes, decoded into key presses), and what the program has asked it (the
// keyboard protocol behind its fence, the cursor's position). Every wait of
// the program is one wait of the link over every descriptor the run
// watches. The presses it takes in are queued for the keyboard; the
// terminal's answers become facts here; a resize, or a continue after a
// stop, is drawn at once; a signal to end the program ends it, and a stop
// is carried out: the terminal put back, the program stopped, the terminal
// taken back when it goes on.
//
// Standard input that is not the console is read here too, a block at a
// time, for the keyboard to take a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"
#include "terminal/result_codes.h"

namespace dialfrag {

// Where the kitty keyboard protocol's query stands: not asked, asked with its
// fence, the fence answered, or given up on.
enum class Fence : uint8_t { none, asked, answered, silent };

struct KeyboardProtocol {
  Fence fence = Fence::none;
  // The fence's answer has not come (whatever was decided without it).
  bool fence_owed = false;
  bool spoken = false;  // the terminal answered the protocol query
  bool pushed = false;  // its flags are in force
};

inline constexpr std::size_t stdin_block_size = 65536;
inline constexpr std::size_t line_block_size = 4096;
inline constexpr std::size_t line_bytes_limit = 4096;

struct TerminalLink {
  Display display;
  KeyDecoder decoder;
  std::vector<TermEvent> presses;  // taken in, not yet seen by the keyboard
  Nanos escape_deadline = 0;       // when bytes the decoder holds settle as keys
  bool ended = false;              // the terminal's input has ended (a hang-up)
  // Input typed while the terminal was still (or again) in its own mode is
  // being taken in: its line discipline has turned Enter into a line feed.
  bool cooked_input = false;
  KeyboardProtocol protocol;
  Nanos owed_until = 0;  // how long an ending waits for answers still owed
  bool cursor_reported = false;
  int cursor_row = 0;
  int cursor_col = 0;
  // Waits that must not draw: while a cursor position report is awaited,
  // and while ending (the display has been handed back by then).
  bool quiet = false;
  bool finishing = false;
  bool stopping = false;  // answers owed are awaited before a stop
  int end_row = 0;        // where the ending put the cursor, for a redraw after a stop
  // The terminal's keyboard is the program's (standard input is the
  // console): only then is the terminal read at all.
  bool keyboard_ours = true;
  // The modem line read alongside the keyboard, one read per wake-up, never
  // beyond the end of a line that may end the reading: what follows that
  // line is the game's. What came waits in line_bytes for the console; while
  // it holds line_bytes_limit bytes, the line is not read.
  bool line_watched = false;
  // A CONNECT ends the reading; once the call command has gone out, so does
  // any result of the call.
  bool line_stops_at_result = false;
  bool line_heard = false;  // a byte has come
  std::string line_begun;   // the start of the line being received
  std::string line_bytes;
  // The commands sent to the line in this run: their echoes are no words.
  std::vector<std::string> line_echoes;
  // Standard input read but not yet taken as keys: bytes stdin_at to
  // stdin_end. Not initialised: only the bytes read are looked at.
  std::size_t stdin_at = 0;
  std::size_t stdin_end = 0;
  char stdin_block[stdin_block_size];
};

// What a wait gave: input taken in, a lone Esc settled by its timeout,
// nothing before the deadline, a wake-up carried out (a resize drawn, the
// terminal taken back after a stop), or the end of the source's input.
enum class LinkWait : uint8_t { input, settled, timeout, woken, ended };

// Raw mode for the run, the keys typed before it taken in, and the protocol
// asked behind its fence; a terminal that stays silent costs nothing. Only a
// terminal whose keyboard is the program's is asked (another program may be
// reading it, cat | dialfrag -d, and would take the answers for keys), and
// only one that is drawn on.
void link_start(TerminalLink& link, Screen& screen, bool keyboard_is_ours);

// One wait until the deadline (sooner when a lone Esc is due to settle): over
// the terminal, or over standard input when `standard_input`, and the modem
// line while it is watched. Everything drawn so far is shown first. Sleeps in
// the kernel.
LinkWait link_wait(TerminalLink& link, Screen& screen, Nanos deadline, bool standard_input = false);

// The modem line is read from now on. What waits on it already was sent
// before the run (an earlier run's CONNECT or OK): it is read and dropped.
void link_watch_line(TerminalLink& link);

// How much of a line from the modem is kept: what row 25 can show, or
// enough to tell the echo of the longest command from a longer line.
std::size_t line_kept_length(const TerminalLink& link);
// Whether a whole line from the modem is the echo of a command of this run.
bool line_is_echo(const TerminalLink& link, std::string_view line);
// Whether the line ends the reading: a CONNECT (in words or as a number),
// or after the call command any result of the call; never an echo.
bool line_ends_reading(const TerminalLink& link, std::string_view line);

// Takes in what the terminal has sent already, without waiting; a terminal
// that keeps sending cannot hold the program here for ever.
void link_take_pending(TerminalLink& link, Screen& screen);

// Draws what changed, and sends what standard output holds.
void link_present(TerminalLink& link, Screen& screen);

// At an ending, once the display has drawn it: the answers still owed are
// waited for (up to a second after their question) and dropped with every
// press taken in, the protocol popped and the terminal's own mode put back.
void link_finish(TerminalLink& link, Screen& screen, int end_row);

// Another program is to have the terminal: what was typed so far is taken in,
// the protocol popped, the terminal's own mode put back; and taken back
// afterwards, with the terminal's pen and cursor unknown.
void link_lend(TerminalLink& link, Screen& screen);
void link_take_back(TerminalLink& link, Screen& screen);

// Asks the terminal where its cursor is and waits briefly for the answer,
// without drawing; keys typed meanwhile are kept. False without an answer, or
// for a terminal that may not be asked or did not answer the start's query.
bool link_cursor_position(TerminalLink& link, Screen& screen, int& row, int& col);

}  // namespace dialfrag
