#include "platform/terminfo.h"

#include <cstdlib>

// Last: its capability names are macros.
#include <term.h>

namespace dialfrag {

TerminalTraits terminfo_traits(int fd) {
  TerminalTraits traits;
  const char* name = std::getenv("TERM");
  if (!name || !*name) return traits;
  int status = 0;
  if (setupterm(name, fd, &status) != 0) return traits;  // no entry for the name
  traits.colour_erase = tigetflag("bce") > 0;
  char* cup = tigetstr("cup");
  traits.moves_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return traits;
}

}  // namespace dialfrag
