// What the terminal's terminfo entry says about it, for what the program must
// not assume of a terminal.
#pragma once

namespace dialfrag {

struct TerminalTraits {
  // Erased cells take the current background colour (terminfo bce).
  bool colour_erase = true;
  // The cursor can be put anywhere (terminfo cup); a terminal that cannot
  // (TERM=dumb) can be drawn nothing on.
  bool moves_cursor = true;
};

// The traits of the terminal named by TERM. With TERM unset or empty, or no
// entry for it, an ANSI terminal is assumed: both are true.
TerminalTraits terminfo_traits(int fd);

}  // namespace dialfrag
