#include "platform/terminfo.h"

#include <cstdlib>

// Last: its capability names are macros.
#include <term.h>

namespace dialfrag {

bool terminfo_has_colour_erase(int fd) {
  const char* name = std::getenv("TERM");
  if (!name || !*name) return true;
  int status = 0;
  if (setupterm(name, fd, &status) != 0) return true;  // no entry for the name
  int bce = tigetflag("bce");
  del_curterm(cur_term);
  return bce > 0;
}

}  // namespace dialfrag
