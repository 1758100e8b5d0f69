// What the terminal's terminfo entry says about it, for what the program must
// not assume of a terminal.
#pragma once

namespace dialfrag {

// Whether the terminal named by TERM fills erased cells with the current
// background colour (terminfo bce). A TERM with no entry is taken to do so.
bool terminfo_has_colour_erase(int fd);

}  // namespace dialfrag
