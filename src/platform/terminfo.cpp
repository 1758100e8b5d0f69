#include "platform/terminfo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
  decltype(&::tigetnum) tigetnum = nullptr;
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
         find(library, "tigetstr", terminfo.tigetstr) && find(library, "tigetnum", terminfo.tigetnum) &&
         find(library, "del_curterm", terminfo.del_curterm) && find(library, "cur_term", terminfo.current);
}

bool has_string(const Terminfo& terminfo, const char* name) {
  char* value = terminfo.tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

bool ends_with(const Terminfo& terminfo, const char* name, std::string_view tail) {
  if (!has_string(terminfo, name)) return false;
  return std::string_view(terminfo.tigetstr(name)).ends_with(tail);
}

// xterm, GNU screen, tmux and rxvt take SGR 90 to 97 as the bright colours
// and know DECAWM and DECSCUSR, whatever their older entries (colors#8, no
// smam) say.
bool xterm_family(std::string_view name) {
  for (std::string_view family : {"xterm", "screen", "tmux", "rxvt"})
    if (name.starts_with(family)) return true;
  return false;
}

// Whether a compiled entry of the name is in one of the places terminfo
// looks: told apart from no entry at all when setupterm refuses it.
bool entry_exists(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name.front() == '.') return false;
  std::string dirs;
  auto add = [&](std::string_view dir) {
    if (!dir.empty()) dirs.append(dir).push_back(':');
  };
  if (const char* own = std::getenv("TERMINFO")) add(own);
  if (const char* home = std::getenv("HOME")) add(std::string(home) + "/.terminfo");
  const char* list = std::getenv("TERMINFO_DIRS");
  std::string_view defaults = "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
  if (list && *list) {
    // An empty element stands for the defaults.
    std::string_view rest = list;
    for (;;) {
      std::size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      if (dir.empty()) add(defaults);
      else add(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  } else {
    add(defaults);
  }
  std::string_view rest = dirs;
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name.front()));
    for (const std::string& sub : {std::string(1, name.front()), std::string(hex)})
      if (::access((dir + "/" + sub + "/" + std::string(name)).c_str(), F_OK) == 0) return true;
  }
  return false;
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
  if (terminfo.setupterm(name, fd, &status) != 0) {
    // Refused although found (status 1: a hardcopy terminal), or not set up
    // although the entry is there (a generic one): a terminal that cannot
    // be drawn on. Only no entry at all means an ANSI terminal.
    if (status == 1 || (status == 0 && entry_exists(name))) traits.moves_cursor = false;
    // A refused hardcopy entry is left set up as the current one.
    if (*terminfo.current) terminfo.del_curterm(*terminfo.current);
    return traits;
  }
  const bool family = xterm_family(name);
  traits.colour_erase = terminfo.tigetflag("bce") > 0;
  traits.moves_cursor = has_string(terminfo, "cup") && terminfo.tigetflag("hc") <= 0;
  traits.scroll_region = has_string(terminfo, "csr");
  traits.scrolls_by_count = has_string(terminfo, "indn");
  traits.deletes_rows = has_string(terminfo, "dl") || has_string(terminfo, "dl1");
  traits.moves_to_column = has_string(terminfo, "hpa");
  traits.erases_cells = has_string(terminfo, "ech");
  traits.autowrap_modes = family || (has_string(terminfo, "rmam") && has_string(terminfo, "smam"));
  traits.wraps_at_once = terminfo.tigetflag("am") > 0 && terminfo.tigetflag("xenl") <= 0;
  traits.inserts_cells = has_string(terminfo, "ich1") || has_string(terminfo, "ich");
  traits.hides_cursor = has_string(terminfo, "civis");
  traits.console_cursor = std::strcmp(name, "linux") == 0 || ends_with(terminfo, "cnorm", "\x1b[?0c");
  traits.cursor_shapes = !traits.console_cursor && (family || has_string(terminfo, "Ss"));
  const int colours = terminfo.tigetnum("colors");
  traits.bright_by_bold = colours < 16 && !family;
  traits.attributes_off = colours >= 16 || family || traits.console_cursor;
  terminfo.del_curterm(*terminfo.current);
  return traits;
}

}  // namespace dialfrag
