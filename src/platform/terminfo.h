// What the terminal's terminfo entry says about it, for what the program must
// not assume of a terminal.
#pragma once

namespace dialfrag {

// Each defaults to what an ANSI terminal of the xterm family has.
struct TerminalTraits {
  // Erased cells take the current background colour (terminfo bce).
  bool colour_erase = true;
  // The cursor can be put anywhere (terminfo cup); a terminal that cannot
  // (TERM=dumb, a hardcopy entry) can be drawn nothing on.
  bool moves_cursor = true;
  // Scrolling: a scroll region (csr), a scroll by n rows (indn, SU) and
  // deleting rows (dl or dl1); without a region the window is redrawn.
  bool scroll_region = true;
  bool scrolls_by_count = true;
  bool deletes_rows = true;
  // The cursor to a column of its row (hpa, CHA).
  bool moves_to_column = true;
  // n cells erased in place (ech, ECH).
  bool erases_cells = true;
  // Auto-wrap switched off and on (rmam and smam, DECAWM). Where it cannot
  // be and the terminal wraps as soon as its last column is written (am
  // without xenl), the bottom-right cell is written by inserting it (ich1
  // or ich), or not at all.
  bool autowrap_modes = true;
  bool wraps_at_once = false;
  bool inserts_cells = true;
  // The cursor hidden (civis; DECTCEM).
  bool hides_cursor = true;
  // The cursor's shape: DECSCUSR (the Ss extension, or the xterm family),
  // or the Linux console's own CSI ? n c (TERM=linux, or cnorm ending in
  // CSI ? 0 c).
  bool cursor_shapes = true;
  bool console_cursor = false;
  // Fewer than 16 colours, outside the xterm family: a bright foreground is
  // bold with the colour, as the Linux console has it.
  bool bright_by_bold = false;
  // SGR 22 and 25 (normal intensity, steady) are known; where not, a pen
  // reset turns bold and blink off.
  bool attributes_off = true;
};

// The traits of the terminal named by TERM. With TERM unset or empty, or no
// entry for it, an ANSI terminal is assumed (the defaults). An entry that
// exists but that terminfo will not set up (a hardcopy terminal, a generic
// one) cannot move the cursor.
TerminalTraits terminfo_traits(int fd);

}  // namespace dialfrag
