#include "platform/terminfo.h"

#include <dlfcn.h>

#include <cstdlib>

// Last: its capability names are macros.
#include <term.h>

namespace dialfrag {
namespace {

// libtinfo is loaded only when there is a terminal to ask about: a run
// without one (cron, a script, a pipeline's headless end) does not pay for
// loading and relocating it at every start.
struct Terminfo {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::tigetflag) tigetflag = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::del_curterm) del_curterm = nullptr;
  TERMINAL** current = nullptr;
};

template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

bool load(Terminfo& terminfo) {
  void* library = ::dlopen(DIALFRAG_TINFO_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!library) return false;
  return find(library, "setupterm", terminfo.setupterm) && find(library, "tigetflag", terminfo.tigetflag) &&
         find(library, "tigetstr", terminfo.tigetstr) && find(library, "del_curterm", terminfo.del_curterm) &&
         find(library, "cur_term", terminfo.current);
}

}  // namespace

TerminalTraits terminfo_traits(int fd) {
  TerminalTraits traits;
  const char* name = std::getenv("TERM");
  if (!name || !*name) return traits;
  // Without the library the terminal is taken for an ANSI one, as for a TERM
  // with no entry.
  Terminfo terminfo;
  if (!load(terminfo)) return traits;
  int status = 0;
  if (terminfo.setupterm(name, fd, &status) != 0) return traits;  // no entry for the name
  traits.colour_erase = terminfo.tigetflag("bce") > 0;
  char* cup = terminfo.tigetstr("cup");
  traits.moves_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  terminfo.del_curterm(*terminfo.current);
  return traits;
}

}  // namespace dialfrag
