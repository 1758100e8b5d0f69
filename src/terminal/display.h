// Shows the console's cell model on the terminal with as few bytes as it can:
// only changed cells are sent, and scrolls of the text window become a
// terminal scroll of rows 1 to 24.
#pragma once

#include <string_view>

namespace dialfrag {

void display_start();
void display_present();
void display_invalidate();
// Another program has used the terminal: where its cursor is, its pen and the
// cursor's look are unknown; the cells it shows are taken to be as drawn.
void display_forget_terminal_state();
void display_bell();
// Control sequences of the host layer (keyboard protocol), sent in order with the drawing.
void display_raw(std::string_view bytes);
// Leaves the terminal sane: cursor shown in the terminal's own shape at column
// 1 of end_row (1 to 26; 0 leaves it at the system's cursor position),
// colours reset; then flushes. A row the terminal lacks is made with a line
// feed from its last row, which scrolls it.
void display_finish(int end_row);

}  // namespace dialfrag
