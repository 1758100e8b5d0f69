// Bytes a terminal sends: keys in the encodings the tests type them in
// (legacy sequences, and the kitty keyboard protocol's where marked), and
// the answers to the questions the program asks at its start.
#pragma once

#include <string>

namespace dialfrag::test::keys {

inline const std::string left = "\x1b[D", right = "\x1b[C", up = "\x1b[A";
inline const std::string home = "\x1b[H", end_key = "\x1b[F";
inline const std::string ins = "\x1b[2~", del = "\x1b[3~";
inline const std::string f1 = "\x1bOP";
inline const std::string ctrl_left = "\x1b[1;5D", ctrl_right = "\x1b[1;5C", ctrl_end = "\x1b[1;5F";
inline const std::string ctrl_up = "\x1b[1;5A";  // a key the program does not list
inline const std::string backspace = "\x7f", esc = "\x1b";
// kitty: keys a legacy terminal does not send, and lone modifiers.
inline const std::string ctrl_break = "\x1b[57362;5u";
inline const std::string ctrl_numlock = "\x1b[57360;5u";
inline const std::string ctrl_prtsc = "\x1b[57361;5u";
inline const std::string shift_alone = "\x1b[57441;2u";
inline const std::string shift_release = "\x1b[57441;2:3u";
inline const std::string ctrl_alone = "\x1b[57442;5u";
inline const std::string alt_alone = "\x1b[57443;3u";
inline const std::string caps_alone = "\x1b[57358;65u";

// The keyboard protocol's answer to its query (the protocol is there), then
// the device attributes' answer, which fences the question.
inline const std::string kitty_answer = "\x1b[?0u";
inline const std::string fence_answer = "\x1b[?62;22c";

}  // namespace dialfrag::test::keys
