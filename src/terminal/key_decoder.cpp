#include "terminal/key_decoder.h"

#include <span>

namespace dialfrag {
namespace {

constexpr uint8_t esc = 0x1B;

// Bits of a terminal's modifier parameter, less one. Super, Hyper, Meta and
// Num Lock have no part in a PC key.
constexpr unsigned mod_shift = 1;
constexpr unsigned mod_alt = 2;
constexpr unsigned mod_ctrl = 4;
constexpr unsigned mod_caps_lock = 64;

// Keys that are not characters. From f1 to escape they index named_codes;
// the rest never reach the keyboard buffer as a plain key.
// clang-format off
enum class Named : uint8_t {
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  home, up, page_up, left, centre, right, end, down, page_down, insert, del,
  tab, enter, backspace, escape,
  caps_lock, scroll_lock, num_lock, print_screen, pause, shift, ctrl, alt,
  other,  // a key the PC has no code for: only its press counts
  none,   // a character key
};
// clang-format on

// A PC key code: 0 for none (the press counts, nothing reaches the buffer),
// 1 to 255 for a character code, 0x100 + n for extended code n.
using PcCode = uint16_t;
constexpr PcCode extended(int code) { return static_cast<PcCode>(0x100 | code); }

// The PC's code of each named key, alone and with Shift, Ctrl or Alt. Alt
// wins over Ctrl and Ctrl over Shift, as in the PC's keyboard handler.
struct Codes {
  PcCode plain, shift, ctrl, alt;
};
constexpr Codes named_codes[] = {
    {extended(59), extended(84), extended(94), extended(104)},     // F1
    {extended(60), extended(85), extended(95), extended(105)},     // F2
    {extended(61), extended(86), extended(96), extended(106)},     // F3
    {extended(62), extended(87), extended(97), extended(107)},     // F4
    {extended(63), extended(88), extended(98), extended(108)},     // F5
    {extended(64), extended(89), extended(99), extended(109)},     // F6
    {extended(65), extended(90), extended(100), extended(110)},    // F7
    {extended(66), extended(91), extended(101), extended(111)},    // F8
    {extended(67), extended(92), extended(102), extended(112)},    // F9
    {extended(68), extended(93), extended(103), extended(113)},    // F10
    {extended(133), extended(135), extended(137), extended(139)},  // F11
    {extended(134), extended(136), extended(138), extended(140)},  // F12
    {extended(71), extended(71), extended(119), extended(151)},    // Home
    {extended(72), extended(72), extended(141), extended(152)},    // Up
    {extended(73), extended(73), extended(132), extended(153)},    // PgUp
    {extended(75), extended(75), extended(115), extended(155)},    // Left
    {extended(76), extended(76), extended(143), 0},                // keypad centre
    {extended(77), extended(77), extended(116), extended(157)},    // Right
    {extended(79), extended(79), extended(117), extended(159)},    // End
    {extended(80), extended(80), extended(145), extended(160)},    // Down
    {extended(81), extended(81), extended(118), extended(161)},    // PgDn
    {extended(82), extended(82), extended(146), extended(162)},    // Ins
    {extended(83), extended(83), extended(147), extended(163)},    // Del
    {9, extended(15), extended(148), extended(165)},               // Tab
    {13, 13, 10, extended(28)},                                    // Enter
    {8, 8, 127, extended(14)},                                     // Backspace
    {27, 27, 27, extended(1)},                                     // Esc
};

// How a sequence is introduced: CSI (ESC [), SS3 (ESC O), or the Linux
// console's ESC [ [ for F1 to F5.
enum class Form : uint8_t { csi, ss3, linux_console };

// Every escape sequence known as a key. CSI sequences are matched on their
// final byte and, for the '~' and 'u' finals, their first parameter; letter
// finals take no number but 1. rxvt's '$', '^' and '@' finals are '~' with
// Shift, Ctrl or both; a second parameter adds modifiers as xterm sends them.
struct Sequence {
  Form form;
  char final;
  uint16_t number;
  Named key;
  char32_t ch;   // keypad keys that give a character
  uint8_t mods;  // modifiers the sequence itself carries
};
constexpr Sequence sequences[] = {
    // xterm and followers; also the cursor-key forms of the kitty protocol
    {Form::csi, 'A', 0, Named::up, 0, 0},
    {Form::csi, 'B', 0, Named::down, 0, 0},
    {Form::csi, 'C', 0, Named::right, 0, 0},
    {Form::csi, 'D', 0, Named::left, 0, 0},
    {Form::csi, 'E', 0, Named::centre, 0, 0},
    {Form::csi, 'F', 0, Named::end, 0, 0},
    {Form::csi, 'G', 0, Named::centre, 0, 0},  // Linux console
    {Form::csi, 'H', 0, Named::home, 0, 0},
    {Form::csi, 'P', 0, Named::f1, 0, 0},
    {Form::csi, 'Q', 0, Named::f2, 0, 0},
    {Form::csi, 'R', 0, Named::f3, 0, 0},
    {Form::csi, 'S', 0, Named::f4, 0, 0},
    {Form::csi, 'Z', 0, Named::tab, 0, mod_shift},
    // rxvt: Shift with the arrows
    {Form::csi, 'a', 0, Named::up, 0, mod_shift},
    {Form::csi, 'b', 0, Named::down, 0, mod_shift},
    {Form::csi, 'c', 0, Named::right, 0, mod_shift},
    {Form::csi, 'd', 0, Named::left, 0, mod_shift},
    // VT220 numbered keys (xterm, rxvt, Linux console, tmux, screen)
    {Form::csi, '~', 1, Named::home, 0, 0},
    {Form::csi, '~', 2, Named::insert, 0, 0},
    {Form::csi, '~', 3, Named::del, 0, 0},
    {Form::csi, '~', 4, Named::end, 0, 0},
    {Form::csi, '~', 5, Named::page_up, 0, 0},
    {Form::csi, '~', 6, Named::page_down, 0, 0},
    {Form::csi, '~', 7, Named::home, 0, 0},
    {Form::csi, '~', 8, Named::end, 0, 0},
    {Form::csi, '~', 11, Named::f1, 0, 0},
    {Form::csi, '~', 12, Named::f2, 0, 0},
    {Form::csi, '~', 13, Named::f3, 0, 0},
    {Form::csi, '~', 14, Named::f4, 0, 0},
    {Form::csi, '~', 15, Named::f5, 0, 0},
    {Form::csi, '~', 17, Named::f6, 0, 0},
    {Form::csi, '~', 18, Named::f7, 0, 0},
    {Form::csi, '~', 19, Named::f8, 0, 0},
    {Form::csi, '~', 20, Named::f9, 0, 0},
    {Form::csi, '~', 21, Named::f10, 0, 0},
    {Form::csi, '~', 23, Named::f11, 0, 0},  // also rxvt's Shift-F1
    {Form::csi, '~', 24, Named::f12, 0, 0},  // also rxvt's Shift-F2
    // rxvt and the Linux console: Shift-F3 to Shift-F10
    {Form::csi, '~', 25, Named::f3, 0, mod_shift},
    {Form::csi, '~', 26, Named::f4, 0, mod_shift},
    {Form::csi, '~', 28, Named::f5, 0, mod_shift},
    {Form::csi, '~', 29, Named::f6, 0, mod_shift},
    {Form::csi, '~', 31, Named::f7, 0, mod_shift},
    {Form::csi, '~', 32, Named::f8, 0, mod_shift},
    {Form::csi, '~', 33, Named::f9, 0, mod_shift},
    {Form::csi, '~', 34, Named::f10, 0, mod_shift},
    // CSI code u (kitty protocol, libvterm, tmux): keys without a character
    {Form::csi, 'u', 9, Named::tab, 0, 0},
    {Form::csi, 'u', 13, Named::enter, 0, 0},
    {Form::csi, 'u', 27, Named::escape, 0, 0},
    {Form::csi, 'u', 127, Named::backspace, 0, 0},
    {Form::csi, 'u', 57358, Named::caps_lock, 0, 0},
    {Form::csi, 'u', 57359, Named::scroll_lock, 0, 0},
    {Form::csi, 'u', 57360, Named::num_lock, 0, 0},
    {Form::csi, 'u', 57361, Named::print_screen, 0, 0},
    {Form::csi, 'u', 57362, Named::pause, 0, 0},
    {Form::csi, 'u', 57399, Named::none, '0', 0},
    {Form::csi, 'u', 57400, Named::none, '1', 0},
    {Form::csi, 'u', 57401, Named::none, '2', 0},
    {Form::csi, 'u', 57402, Named::none, '3', 0},
    {Form::csi, 'u', 57403, Named::none, '4', 0},
    {Form::csi, 'u', 57404, Named::none, '5', 0},
    {Form::csi, 'u', 57405, Named::none, '6', 0},
    {Form::csi, 'u', 57406, Named::none, '7', 0},
    {Form::csi, 'u', 57407, Named::none, '8', 0},
    {Form::csi, 'u', 57408, Named::none, '9', 0},
    {Form::csi, 'u', 57409, Named::none, '.', 0},
    {Form::csi, 'u', 57410, Named::none, '/', 0},
    {Form::csi, 'u', 57411, Named::none, '*', 0},
    {Form::csi, 'u', 57412, Named::none, '-', 0},
    {Form::csi, 'u', 57413, Named::none, '+', 0},
    {Form::csi, 'u', 57414, Named::enter, 0, 0},
    {Form::csi, 'u', 57415, Named::none, '=', 0},
    {Form::csi, 'u', 57416, Named::none, ',', 0},
    {Form::csi, 'u', 57417, Named::left, 0, 0},
    {Form::csi, 'u', 57418, Named::right, 0, 0},
    {Form::csi, 'u', 57419, Named::up, 0, 0},
    {Form::csi, 'u', 57420, Named::down, 0, 0},
    {Form::csi, 'u', 57421, Named::page_up, 0, 0},
    {Form::csi, 'u', 57422, Named::page_down, 0, 0},
    {Form::csi, 'u', 57423, Named::home, 0, 0},
    {Form::csi, 'u', 57424, Named::end, 0, 0},
    {Form::csi, 'u', 57425, Named::insert, 0, 0},
    {Form::csi, 'u', 57426, Named::del, 0, 0},
    {Form::csi, 'u', 57427, Named::centre, 0, 0},
    {Form::csi, 'u', 57441, Named::shift, 0, 0},
    {Form::csi, 'u', 57442, Named::ctrl, 0, 0},
    {Form::csi, 'u', 57443, Named::alt, 0, 0},
    {Form::csi, 'u', 57447, Named::shift, 0, 0},
    {Form::csi, 'u', 57448, Named::ctrl, 0, 0},
    {Form::csi, 'u', 57449, Named::alt, 0, 0},
    {Form::csi, 'u', 57453, Named::alt, 0, 0},  // AltGr (ISO level 3 shift)
    // SS3: xterm's application cursor mode, rxvt's Ctrl-arrows, the keypad
    {Form::ss3, 'A', 0, Named::up, 0, 0},
    {Form::ss3, 'B', 0, Named::down, 0, 0},
    {Form::ss3, 'C', 0, Named::right, 0, 0},
    {Form::ss3, 'D', 0, Named::left, 0, 0},
    {Form::ss3, 'E', 0, Named::centre, 0, 0},
    {Form::ss3, 'F', 0, Named::end, 0, 0},
    {Form::ss3, 'H', 0, Named::home, 0, 0},
    {Form::ss3, 'P', 0, Named::f1, 0, 0},
    {Form::ss3, 'Q', 0, Named::f2, 0, 0},
    {Form::ss3, 'R', 0, Named::f3, 0, 0},
    {Form::ss3, 'S', 0, Named::f4, 0, 0},
    {Form::ss3, 'a', 0, Named::up, 0, mod_ctrl},
    {Form::ss3, 'b', 0, Named::down, 0, mod_ctrl},
    {Form::ss3, 'c', 0, Named::right, 0, mod_ctrl},
    {Form::ss3, 'd', 0, Named::left, 0, mod_ctrl},
    {Form::ss3, 'M', 0, Named::enter, 0, 0},
    {Form::ss3, 'X', 0, Named::none, '=', 0},
    {Form::ss3, 'j', 0, Named::none, '*', 0},
    {Form::ss3, 'k', 0, Named::none, '+', 0},
    {Form::ss3, 'l', 0, Named::none, ',', 0},
    {Form::ss3, 'm', 0, Named::none, '-', 0},
    {Form::ss3, 'n', 0, Named::none, '.', 0},
    {Form::ss3, 'o', 0, Named::none, '/', 0},
    {Form::ss3, 'p', 0, Named::none, '0', 0},
    {Form::ss3, 'q', 0, Named::none, '1', 0},
    {Form::ss3, 'r', 0, Named::none, '2', 0},
    {Form::ss3, 's', 0, Named::none, '3', 0},
    {Form::ss3, 't', 0, Named::none, '4', 0},
    {Form::ss3, 'u', 0, Named::none, '5', 0},
    {Form::ss3, 'v', 0, Named::none, '6', 0},
    {Form::ss3, 'w', 0, Named::none, '7', 0},
    {Form::ss3, 'x', 0, Named::none, '8', 0},
    {Form::ss3, 'y', 0, Named::none, '9', 0},
    // Linux console
    {Form::linux_console, 'A', 0, Named::f1, 0, 0},
    {Form::linux_console, 'B', 0, Named::f2, 0, 0},
    {Form::linux_console, 'C', 0, Named::f3, 0, 0},
    {Form::linux_console, 'D', 0, Named::f4, 0, 0},
    {Form::linux_console, 'E', 0, Named::f5, 0, 0},
};

const Sequence* find_sequence(Form form, char final, uint32_t number) {
  for (const Sequence& s : sequences)
    if (s.form == form && s.final == final && s.number == number) return &s;
  return nullptr;
}

// Kitty's private-use key codes: function keys the PC has no code for.
constexpr uint32_t kitty_private_first = 57344;
constexpr uint32_t kitty_private_last = 63743;

// A key as the terminal names it, before the PC's code is chosen.
struct Key {
  Named named = Named::none;
  char32_t ch = 0;                      // character key: the character typed, or the key's own unshifted one
  char32_t shifted = 0;                 // kitty: the key's character with Shift
  char32_t base = 0;                    // kitty: the key at the same place on a US keyboard
  std::span<const uint32_t> text = {};  // kitty: the text the key types
};

// Printable ASCII with and without Shift on a US keyboard, for the keys that
// are not letters.
constexpr std::string_view us_unshifted = "1234567890-=[]\\;',./`";
constexpr std::string_view us_shifted = "!@#$%^&*()_+{}|:\"<>?~";

// The US key of an ASCII character: 'A' and 'a' are the A key, '!' the 1 key.
// 0 for anything else.
char key_of(char32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c == ' ' || (c >= 'a' && c <= 'z')) return static_cast<char>(c);
  if (c >= 0x80) return 0;
  auto at = us_shifted.find(static_cast<char>(c));
  if (at != std::string_view::npos) return us_unshifted[at];
  return us_unshifted.find(static_cast<char>(c)) != std::string_view::npos ? static_cast<char>(c) : 0;
}

char32_t with_us_shift(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0x80) return c;
  auto at = us_unshifted.find(static_cast<char>(c));
  return at == std::string_view::npos ? c : static_cast<char32_t>(us_shifted[at]);
}

// Alt with a key gives the key's scan code, row by row of the PC keyboard.
PcCode alt_code(char key) {
  struct Row {
    std::string_view keys;
    int first;
  };
  static constexpr Row rows[] = {
      {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}, {"1234567890-=", 120}};
  if (key == ' ') return ' ';
  for (const Row& row : rows) {
    auto at = row.keys.find(key);
    if (at != std::string_view::npos) return extended(row.first + static_cast<int>(at));
  }
  return 0;
}

PcCode ctrl_code(char key) {
  if (key >= 'a' && key <= 'z') return static_cast<PcCode>(key - 'a' + 1);
  switch (key) {
    case '2': return extended(3);
    case '6': return 30;
    case '-': return 31;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case ' ': return ' ';
    default: return 0;
  }
}

struct Context {
  KeyDecoder& decoder;
  std::vector<TermEvent>& out;
  bool settle;  // no more bytes are coming: a started sequence ends as it stands
};

void emit_code(Context& c, PcCode code) {
  if (code == 0) c.out.push_back({.kind = TermEvent::press_only});
  else if (code < 0x100) c.out.push_back({.kind = TermEvent::key, .ch = static_cast<uint8_t>(code)});
  else c.out.push_back({.kind = TermEvent::key, .ext = static_cast<uint8_t>(code & 0xFF)});
}

void emit_lone(Context& c, TermEvent::Lone lone) { c.out.push_back({.kind = TermEvent::press_only, .lone = lone}); }

void emit_character(Context& c, char32_t code_point) {
  int byte = cp437_from_unicode(code_point);
  emit_code(c, byte < 0 ? 0 : static_cast<PcCode>(byte));
}

void emit_character_key(Context& c, const Key& key, unsigned mods) {
  if (mods & (mod_alt | mod_ctrl)) {
    // Ctrl and Alt work on the key, not its character: the layout's own key
    // when it is a US one, else the US key at the same place.
    char us_key = key_of(key.ch);
    if (us_key == 0) us_key = key_of(key.base);
    if (us_key == 0) return emit_code(c, 0);
    return emit_code(c, (mods & mod_alt) ? alt_code(us_key) : ctrl_code(us_key));
  }
  if (!key.text.empty()) {
    for (uint32_t code_point : key.text) emit_character(c, code_point);
    return;
  }
  char32_t ch = key.ch;
  if (mods & mod_shift) ch = key.shifted ? key.shifted : with_us_shift(ch);
  if ((mods & mod_caps_lock) && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) ch ^= 0x20;
  emit_character(c, ch);
}

void emit_key(Context& c, const Key& key, unsigned mods) {
  const bool ctrl = mods & mod_ctrl;
  switch (key.named) {
    case Named::none: return emit_character_key(c, key, mods);
    case Named::caps_lock: return emit_lone(c, TermEvent::caps_lock);
    case Named::scroll_lock:
      // Ctrl with Scroll Lock is Break on the PC, as Ctrl with Pause is.
      if (ctrl) return c.out.push_back({.kind = TermEvent::key});
      return emit_lone(c, TermEvent::scroll_lock);
    case Named::num_lock:
      if (ctrl) return c.out.push_back({.kind = TermEvent::hold, .lone = TermEvent::num_lock});
      return emit_lone(c, TermEvent::num_lock);
    case Named::pause:
      // The Pause key is the PC's Ctrl-NumLock; with Ctrl it is Break.
      if (ctrl) return c.out.push_back({.kind = TermEvent::key});
      return c.out.push_back({.kind = TermEvent::hold, .lone = TermEvent::num_lock});
    case Named::print_screen:
      if (ctrl) return c.out.push_back({.kind = TermEvent::printer_copy, .ext = 114});
      return emit_code(c, 0);
    case Named::shift: return emit_lone(c, TermEvent::shift);
    case Named::ctrl: return emit_lone(c, TermEvent::ctrl);
    case Named::alt: return emit_lone(c, TermEvent::alt);
    case Named::other: return emit_code(c, 0);
    default: break;
  }
  const Codes& codes = named_codes[static_cast<int>(key.named)];
  if (mods & mod_alt) return emit_code(c, codes.alt);
  if (ctrl) return emit_code(c, codes.ctrl);
  if (mods & mod_shift) return emit_code(c, codes.shift);
  emit_code(c, codes.plain);
}

// A byte on its own: a character, or the control character of a key.
void emit_byte(Context& c, uint8_t byte, unsigned mods) {
  Key key;
  // clang-format off
  switch (byte) {
    case 0x00: key.ch = '2'; mods |= mod_ctrl; break;
    case 0x08: case 0x7F: key.named = Named::backspace; break;
    case 0x09: key.named = Named::tab; break;
    case 0x0D: key.named = Named::enter; break;
    case 0x1B: key.named = Named::escape; break;
    case 0x1C: key.ch = '\\'; mods |= mod_ctrl; break;
    case 0x1D: key.ch = ']'; mods |= mod_ctrl; break;
    case 0x1E: key.ch = '6'; mods |= mod_ctrl; break;
    case 0x1F: key.ch = '-'; mods |= mod_ctrl; break;
    // clang-format on
    default:
      if (byte < 0x20) {
        key.ch = 'a' + byte - 1;
        mods |= mod_ctrl;
      } else {
        key.ch = byte;
      }
  }
  emit_key(c, key, mods);
}

// The parameters of a CSI sequence: fields split by ';', values by ':'.
struct Params {
  static constexpr int max_fields = 4;
  static constexpr int max_values = 8;
  uint32_t value[max_fields][max_values] = {};
  uint8_t count[max_fields] = {};  // values seen in the field, empty ones included
  uint8_t given[max_fields] = {};  // bit per value that had digits
  int field = 0;
  int index = 0;

  void digit(uint8_t d) {
    if (field >= max_fields || index >= max_values) return;
    uint32_t& v = value[field][index];
    if (v < 10'000'000) v = v * 10 + (d - '0');
    given[field] |= static_cast<uint8_t>(1u << index);
    if (count[field] <= index) count[field] = static_cast<uint8_t>(index + 1);
  }
  void next_value() { ++index; }
  void next_field() {
    ++field;
    index = 0;
  }
  int fields() const { return field + 1; }
  uint32_t get(int f, int i, uint32_t fallback) const {
    if (f >= max_fields || i >= max_values || !(given[f] & (1u << i))) return fallback;
    return value[f][i];
  }
  std::span<const uint32_t> values(int f) const {
    if (f >= max_fields) return {};
    return {value[f], count[f]};
  }
};

unsigned modifiers(const Params& p) {
  uint32_t m = p.get(1, 0, 1);
  return m == 0 ? 0 : (m - 1) & (mod_shift | mod_alt | mod_ctrl | mod_caps_lock);
}

constexpr uint32_t event_release = 3;

// A key named by a code point: kitty's CSI code u, xterm's CSI 27;m;code ~.
Key key_of_code(uint32_t code) {
  Key key;
  if (const Sequence* s = find_sequence(Form::csi, 'u', code)) {
    key.named = s->key;
    key.ch = s->ch;
  } else if (code >= kitty_private_first && code <= kitty_private_last) {
    key.named = Named::other;
  } else {
    key.ch = code;
  }
  return key;
}

void interpret_csi(Context& c, char marker, const Params& p, bool intermediate, char final, unsigned alt) {
  if (intermediate) return;
  KeyDecoder& d = c.decoder;
  const bool report = final == 'R' && p.fields() == 2 && d.cursor_reports_wanted > 0;
  if (marker == '?') {
    if (final == 'u') {
      c.out.push_back({.kind = TermEvent::kitty_flags, .row = static_cast<uint16_t>(p.get(0, 0, 0))});
    } else if (final == 'c') {
      c.out.push_back({.kind = TermEvent::device_attributes});
    } else if (report) {
      --d.cursor_reports_wanted;
      c.out.push_back({.kind = TermEvent::cursor_report,
                       .row = static_cast<uint16_t>(p.get(0, 0, 1)),
                       .col = static_cast<uint16_t>(p.get(1, 0, 1))});
    }
    return;
  }
  if (marker != 0) return;
  if (report) {
    --d.cursor_reports_wanted;
    c.out.push_back({.kind = TermEvent::cursor_report,
                     .row = static_cast<uint16_t>(p.get(0, 0, 1)),
                     .col = static_cast<uint16_t>(p.get(1, 0, 1))});
    return;
  }
  if (p.get(1, 1, 1) == event_release) return;
  unsigned mods = modifiers(p) | alt;
  const uint32_t number = p.get(0, 0, 0);

  if (final == 'u') {
    Key key = key_of_code(number);
    key.shifted = p.get(0, 1, 0);
    key.base = p.get(0, 2, 0);
    key.text = p.values(2);
    return emit_key(c, key, mods);
  }
  if (final == '~' && number == 27 && p.fields() == 3) {  // xterm's modifyOtherKeys form
    return emit_key(c, key_of_code(p.get(2, 0, 0)), mods);
  }
  if (p.fields() > 2) return;  // no legacy key has more than a number and modifiers
  const Sequence* s = nullptr;
  switch (final) {
    case '~': s = find_sequence(Form::csi, '~', number); break;
    case '$':
      s = find_sequence(Form::csi, '~', number);
      mods |= mod_shift;
      break;
    case '^':
      s = find_sequence(Form::csi, '~', number);
      mods |= mod_ctrl;
      break;
    case '@':
      s = find_sequence(Form::csi, '~', number);
      mods |= mod_ctrl | mod_shift;
      break;
    default:
      if (number <= 1) s = find_sequence(Form::csi, final, 0);
  }
  if (s) emit_key(c, Key{.named = s->key, .ch = s->ch}, mods | s->mods);
}

std::size_t decode_utf8(Context& c, std::string_view s, unsigned alt);

// s starts with ESC [. Returns the bytes used, or 0 when more are needed.
std::size_t decode_csi(Context& c, std::string_view s, unsigned alt) {
  if (s.size() == 2) {
    if (!c.settle) return 0;
    emit_byte(c, '[', mod_alt);  // Alt-[ typed alone
    return 2;
  }
  if (s[2] == '[') {  // Linux console: ESC [ [ letter
    if (s.size() == 3) return c.settle ? 3 : 0;
    const uint8_t final = s[3];
    if (final < 0x40 || final > 0x7E) return 3;
    if (const Sequence* seq = find_sequence(Form::linux_console, static_cast<char>(final), 0))
      emit_key(c, Key{.named = seq->key}, alt);
    return 4;
  }
  std::size_t i = 2;
  char marker = 0;
  if (s[i] >= '<' && s[i] <= '?') marker = s[i++];
  Params p;
  bool intermediate = false;
  char final = 0;
  for (;; ++i) {
    if (i >= decoder_pending_limit) {  // too long to be a key: drop the rest of it
      c.decoder.skipping = true;
      return i;
    }
    if (i == s.size()) return c.settle ? i : 0;
    const uint8_t b = s[i];
    if (b >= '0' && b <= '9') {
      p.digit(b);
    } else if (b == ':') {
      p.next_value();
    } else if (b == ';') {
      p.next_field();
    } else if (b >= '<' && b <= '?') {
      intermediate = true;  // a private byte inside: nothing known
    } else if (b == '$') {  // rxvt ends Shift forms with it
      final = '$';
      break;
    } else if (b >= 0x20 && b <= 0x2F) {
      intermediate = true;
    } else if (b >= 0x40 && b <= 0x7E) {
      final = static_cast<char>(b);
      break;
    } else {
      // Not part of a sequence: what came so far is dropped, the byte is read
      // again. Right after ESC [ it was Alt-[.
      if (i == 2) {
        emit_byte(c, '[', mod_alt);
        return 2;
      }
      return i;
    }
  }
  interpret_csi(c, marker, p, intermediate, final, alt);
  return i + 1;
}

// s starts with ESC O.
std::size_t decode_ss3(Context& c, std::string_view s, unsigned alt) {
  if (s.size() == 2) {
    if (!c.settle) return 0;
    emit_byte(c, 'O', mod_alt);
    return 2;
  }
  std::size_t i = 2;
  uint32_t number = 0;
  for (; i < s.size() && i < 6 && s[i] >= '0' && s[i] <= '9'; ++i) number = number * 10 + (s[i] - '0');
  if (i == s.size()) return c.settle ? i : 0;
  const uint8_t final = s[i];
  if (final < 0x40 || final > 0x7E) {
    if (i == 2) {
      emit_byte(c, 'O', mod_alt);
      return 2;
    }
    return i;
  }
  if (const Sequence* seq = find_sequence(Form::ss3, static_cast<char>(final), 0)) {
    unsigned mods = number == 0 ? 0 : (number - 1) & (mod_shift | mod_alt | mod_ctrl);
    emit_key(c, Key{.named = seq->key, .ch = seq->ch}, mods | seq->mods | alt);
  }
  return i + 1;
}

// s starts with ESC. alt is set when an ESC before it already made the key an
// Alt key; then this ESC is either a sequence or the Esc key.
std::size_t decode_escape(Context& c, std::string_view s, unsigned alt) {
  if (s.size() == 1) {
    if (!c.settle) return 0;
    emit_key(c, Key{.named = Named::escape}, alt);
    return 1;
  }
  const uint8_t b = s[1];
  if (b == '[') return decode_csi(c, s, alt);
  if (b == 'O') return decode_ss3(c, s, alt);
  if (alt) {
    emit_key(c, Key{.named = Named::escape}, alt);
    return 1;
  }
  if (b < 0x80 && b != esc) {
    emit_byte(c, b, mod_alt);
    return 2;
  }
  const std::size_t used = b == esc ? decode_escape(c, s.substr(1), mod_alt) : decode_utf8(c, s.substr(1), mod_alt);
  return used == 0 ? 0 : used + 1;
}

// s starts with a byte of 0x80 or more: a UTF-8 character, or a broken one,
// which is dropped without the bytes after it.
std::size_t decode_utf8(Context& c, std::string_view s, unsigned alt) {
  const uint8_t lead = s[0];
  std::size_t size;
  char32_t code_point;
  uint8_t low = 0x80, high = 0xBF;  // the range of the next byte (no overlong forms or surrogates)
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  for (std::size_t k = 1; k < size; ++k) {
    if (k == s.size()) return c.settle ? k : 0;
    const uint8_t next = s[k];
    if (next < low || next > high) return k;
    low = 0x80, high = 0xBF;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  emit_key(c, Key{.ch = code_point}, alt);
  return size;
}

std::size_t decode_item(Context& c, std::string_view s) {
  const uint8_t b = s[0];
  if (b == esc) return decode_escape(c, s, 0);
  if (b < 0x80) {
    emit_byte(c, b, 0);
    return 1;
  }
  return decode_utf8(c, s, 0);
}

// Decodes as far as the bytes go; returns how many were used. The rest is the
// start of an item that needs more bytes.
std::size_t decode_run(Context& c, std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (c.decoder.skipping) {
      const uint8_t b = s[pos];
      if (b >= 0x20 && b <= 0x3F) {
        ++pos;
        continue;
      }
      c.decoder.skipping = false;
      if (b >= 0x40 && b <= 0x7E) ++pos;  // the final byte of the dropped sequence
      continue;
    }
    const std::size_t used = decode_item(c, s.substr(pos));
    if (used == 0) break;
    pos += used;
  }
  return pos;
}

}  // namespace

void decode_keys(KeyDecoder& decoder, std::string_view bytes, std::vector<TermEvent>& out) {
  Context c{decoder, out, false};
  // Finish the item the last read left open a byte at a time, so that pending
  // never holds more than one sequence.
  while (!decoder.pending.empty() && !bytes.empty()) {
    decoder.pending.push_back(bytes.front());
    bytes.remove_prefix(1);
    decoder.pending.erase(0, decode_run(c, decoder.pending));
  }
  const std::size_t used = decode_run(c, bytes);
  decoder.pending.append(bytes.substr(used));
}

bool decoder_waiting(const KeyDecoder& decoder) { return !decoder.pending.empty() || decoder.skipping; }

void decode_timeout(KeyDecoder& decoder, std::vector<TermEvent>& out) {
  Context c{decoder, out, true};
  decoder.skipping = false;
  decode_run(c, decoder.pending);  // settling uses every byte
  decoder.pending.clear();
}

}  // namespace dialfrag
