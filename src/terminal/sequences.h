// Every control sequence dialfrag sends to the terminal. The display draws
// the cell model with the first group, the keyboard speaks the kitty
// keyboard protocol with the second, and every ending (and a signal or a
// stop, from the host's handlers) puts the terminal back with the third.
// They are ECMA-48 and DEC sequences, but no terminal is assumed to know
// them all: the Linux console ignores SU and DECSCUSR and reads SGR 90-97
// as bold, a VT100 has no CHA, ECH or DECTCEM, `ansi` no scroll region or
// DECAWM. The display sends each drawing sequence only where the terminal's
// terminfo entry names it (TerminalTraits, platform/terminfo.h; the xterm
// family by its name), and elsewhere a fallback that draws the same cells;
// HACKING.md ("Terminals and their entries") has the table. CUP, CR, LF,
// BS, EL, ED (with bce only), SGR 30-37/40-47/5 and BEL are in every entry
// that can be drawn on; the kitty query is asked first and used only when
// the terminal answers.
//
// Drawing (terminal/display.cpp)
//   CSI n;n;n m        SGR, a cell's colours: foreground 30-37, bright 90-97
//                      (1 with 30-37, and 22 to end it, on eight colours),
//                      background 40-47, blink 5, steady 25 (a reset where
//                      the terminal may not know 22 and 25)
//   CSI row;col H      CUP, the cursor to a cell (CSI H: the top left,
//                      CSI row H: column 1 of the row)
//   CSI col G          CHA, the cursor to a column of its row (hpa)
//   CSI n A  CSI n B   CUU, CUD: n rows up or down, the column kept
//   CR  LF  BS         column 1, the row below, a column back: the short ways
//                      to a cell near the cursor (line feeds after a carriage
//                      return, and only above the bottom of the scroll region)
//   CSI 1;24 r  CSI n S  CSI r
//                      DECSTBM and SU: the text window, rows 1 to 24,
//                      scrolled by n rows, then the whole screen again;
//                      DECSTBM homes the cursor, so CSI r is also a home
//                      that makes sure of the region. Without indn the
//                      scroll is DL (CSI n M) at the region's top row, or
//                      CSI 24 H and n line feeds at its bottom row
//   CSI ? 7 l  CSI ? 7 h
//                      DECAWM off and on around the bottom-right cell, so that
//                      writing it does not scroll the terminal (where the
//                      entry has neither, CSI @, ICH, pushes it into place)
//   CSI K  CSI n X  CSI J
//                      EL, ECH, ED: blanks erased to the end of the row, n
//                      of them, or to the end of the screen
//   CSI n;n;n m        with an empty first number: the pen reset, then set
//   CSI m CSI 2 J      the whole screen blank, to be drawn again (a resize)
//   CSI ? 25 l  CSI ? 25 h
//                      DECTCEM, the cursor hidden, and shown at a prompt
//   CSI n SP q         DECSCUSR, the cursor's shape: 3 underline, 1 block
//                      (insert mode's half block)
//   CSI ? 2 c  CSI ? 4 c
//                      the Linux console's underline and lower half block
//   BEL                the bell
//
// Keyboard (console/keyboard.cpp)
//   CSI ? u  CSI c     does the terminal speak the kitty keyboard protocol,
//                      asked behind the primary device attributes, which
//                      nearly every terminal answers, as a fence
//   CSI > 31 u         the protocol's flags pushed for the run
//   CSI < u            and popped: at every ending, around another program
//   CSI 6 n            DSR, where the cursor is after another program ran
//
// Ending (terminal/display.cpp; platform/posix_host.cpp on a signal or a stop)
//   CSI 0 m  CSI 0 SP q  CSI ? 25 h
//                      default colours, the terminal's own cursor shape
//                      (CSI ? 0 c on the Linux console), the cursor shown
//                      (the display leaves out what the terminal has
//                      already, and writes CSI m)
//   CSI m LF           a row added below the last, in the default colours
#pragma once

#include <string_view>

namespace dialfrag::sequence {

// The sequences with numbers: CSI, the numbers separated by ';', then the
// final bytes.
inline constexpr std::string_view csi = "\x1b[";
inline constexpr char number_separator = ';';
inline constexpr char select_graphic = 'm';
inline constexpr char cursor_to_cell = 'H';
inline constexpr char cursor_to_column = 'G';
inline constexpr char cursor_up = 'A';
inline constexpr char cursor_down = 'B';
inline constexpr char scroll_up = 'S';
inline constexpr char delete_rows = 'M';
inline constexpr char erase_cells = 'X';
inline constexpr std::string_view cursor_shape = " q";

// SGR numbers, each added to a colour's number 0 to 7 where it takes one.
inline constexpr int foreground = 30;
inline constexpr int bright_foreground = 90;
inline constexpr int bold = 1;
inline constexpr int normal_intensity = 22;
inline constexpr int background = 40;
inline constexpr int blink = 5;
inline constexpr int steady = 25;

// DECSCUSR shapes.
inline constexpr int underline_cursor = 3;
inline constexpr int block_cursor = 1;
// The Linux console's own shapes: underline, lower half, its default.
inline constexpr std::string_view console_underline_cursor = "\x1b[?2c";
inline constexpr std::string_view console_half_block_cursor = "\x1b[?4c";
inline constexpr std::string_view console_own_cursor = "\x1b[?0c";

inline constexpr std::string_view text_window_region = "\x1b[1;24r";
inline constexpr std::string_view whole_screen_region = "\x1b[r";
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";
inline constexpr std::string_view erase_to_row_end = "\x1b[K";
inline constexpr std::string_view erase_below = "\x1b[J";
inline constexpr std::string_view insert_cell = "\x1b[@";
inline constexpr std::string_view blank_screen = "\x1b[m\x1b[2J";
inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";
inline constexpr char bell = '\a';

// The kitty keyboard protocol. The flags pushed for the run: disambiguate
// (1), event types (2), alternate keys (4), all keys as escape codes (8) and
// the associated text (16). All keys as escape codes is what shows presses
// of Shift, Ctrl, Alt and the lock keys alone, Pause and PrintScreen; the
// event types let releases be dropped; the text and alternate keys give the
// character of a key under the user's own layout.
inline constexpr std::string_view kitty_query = "\x1b[?u\x1b[c";
inline constexpr std::string_view kitty_push = "\x1b[>31u";
inline constexpr std::string_view kitty_pop = "\x1b[<u";
inline constexpr std::string_view cursor_query = "\x1b[6n";

// What puts the terminal's own modes back after the program's: written by
// the host's handlers after a signal or at a stop. The display's ending
// sends its parts, leaving out what the terminal has already.
inline constexpr std::string_view terminal_reset = "\x1b[0m\x1b[0 q\x1b[?25h";
inline constexpr std::string_view console_terminal_reset = "\x1b[0m\x1b[?0c\x1b[?25h";
inline constexpr std::string_view default_colours = "\x1b[m";
inline constexpr std::string_view terminal_cursor_shape = "\x1b[0 q";
inline constexpr std::string_view row_below_last = "\x1b[m\n";

}  // namespace dialfrag::sequence
