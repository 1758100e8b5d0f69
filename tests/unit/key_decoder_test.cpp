// The terminal key decoder: byte sequences of each terminal family to PC key
// presses, the Esc timeout, answers to queries, bad input, and the same
// events however the bytes are split into reads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace dialfrag {
namespace {

using namespace std::string_literals;

// Events as short words: c<n> a character code, x<n> an extended code, brk
// Ctrl-Break, p a press that reaches no buffer (p:shift for a lone Shift),
// hold, prt (Ctrl-PrtSc), kf<n> a kitty flags answer, da the device
// attributes answer, cr<row>,<col> a cursor report.
std::string render(const std::vector<TermEvent>& events) {
  // Indexed directly by e.lone, so the order here has to match the values of that field. Entry 0
  // is empty: a press that is no lone modifier or lock key renders as plain "p".
  static const char* const lone_names[] = {"", ":shift", ":ctrl", ":alt", ":caps", ":num", ":scroll"};
  std::string s;
  for (const TermEvent& e : events) {
    // A space goes only between words, so an empty event list renders as "", which the tables use
    // for input that must produce nothing.
    if (!s.empty()) s += ' ';
    switch (e.kind) {
      case TermEvent::key:
        // The character code is looked at first, then the extended code. A key event with both at
        // zero is the one left over, and that pair stands for Ctrl-Break.
        if (e.ch != 0) s += "c" + std::to_string(e.ch);
        else if (e.ext != 0) s += "x" + std::to_string(e.ext);
        else s += "brk";
        break;
      case TermEvent::press_only: s += std::string("p") + lone_names[e.lone]; break;
      case TermEvent::hold: s += "hold"; break;
      // The event must carry the pair 0 and 114 as well as the right kind. Anything else renders
      // as "prt?", which no table expects, so the case fails.
      case TermEvent::printer_copy: s += e.ch == 0 && e.ext == 114 ? "prt" : "prt?"; break;
      case TermEvent::kitty_flags: s += "kf" + std::to_string(e.row); break;
      case TermEvent::device_attributes: s += "da"; break;
      case TermEvent::cursor_report: s += "cr" + std::to_string(e.row) + "," + std::to_string(e.col); break;
    }
  }
  return s;
}

// Decodes bytes as one read, then lets the Esc timeout pass if bytes wait.
std::string decode(std::string_view bytes, KeyDecoder& decoder) {
  // The decoder belongs to the caller, so a test can carry its state, such as
  // cursor_reports_wanted, from one call to the next.
  std::vector<TermEvent> events;
  decode_keys(decoder, bytes, events);
  // Because the timeout runs here whenever bytes are left, the result does not show whether a key
  // needed it. Tests that care call decode_keys themselves and ask decoder_waiting.
  if (decoder_waiting(decoder)) decode_timeout(decoder, events);
  return render(events);
}

// A fresh decoder for each call keeps a case that ends in the middle of a sequence from affecting
// the next one.
std::string decode(std::string_view bytes) {
  KeyDecoder decoder;
  return decode(bytes, decoder);
}

// The bytes are a std::string rather than a C string because some inputs contain a zero byte, as
// in "\x1b\x00"s.
struct Case {
  std::string bytes;
  std::string events;
};

void check(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT, so one wrong entry does not hide the rest of its table.
  // PrintToString makes the control bytes readable in the message.
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.events) << "bytes: " << testing::PrintToString(c.bytes);
}

// clang-format off
const std::vector<Case> xterm_cases = {
    {"\x1b[A", "x72"}, {"\x1b[B", "x80"}, {"\x1b[C", "x77"}, {"\x1b[D", "x75"}, {"\x1b[H", "x71"},
    {"\x1b[F", "x79"}, {"\x1b[E", "x76"}, {"\x1bOA", "x72"}, {"\x1bOD", "x75"}, {"\x1bOH", "x71"},
    {"\x1bOF", "x79"}, {"\x1b[2~", "x82"}, {"\x1b[3~", "x83"}, {"\x1b[5~", "x73"}, {"\x1b[6~", "x81"},
    {"\x1b[7~", "x71"}, {"\x1b[8~", "x79"}, {"\x1b[Z", "x15"},
    // Shift with a cursor key gives its own code
    {"\x1b[1;2A", "x72"}, {"\x1b[1;2H", "x71"}, {"\x1b[2;2~", "x82"}, {"\x1b[6;2~", "x81"},
    // Ctrl
    {"\x1b[1;5D", "x115"}, {"\x1b[1;5C", "x116"}, {"\x1b[1;5F", "x117"}, {"\x1b[6;5~", "x118"},
    {"\x1b[1;5H", "x119"}, {"\x1b[5;5~", "x132"}, {"\x1b[1;5A", "x141"}, {"\x1b[1;5B", "x145"},
    {"\x1b[2;5~", "x146"}, {"\x1b[3;5~", "x147"}, {"\x1b[1;5E", "x143"},
    // Alt, Alt over Ctrl, Ctrl over Shift
    {"\x1b[1;3H", "x151"}, {"\x1b[1;3A", "x152"}, {"\x1b[5;3~", "x153"}, {"\x1b[1;3D", "x155"},
    {"\x1b[1;3C", "x157"}, {"\x1b[1;3F", "x159"}, {"\x1b[1;3B", "x160"}, {"\x1b[6;3~", "x161"},
    {"\x1b[2;3~", "x162"}, {"\x1b[3;3~", "x163"}, {"\x1b[1;7D", "x155"}, {"\x1b[1;6D", "x115"},
    // function keys
    {"\x1bOP", "x59"}, {"\x1bOQ", "x60"}, {"\x1bOR", "x61"}, {"\x1bOS", "x62"}, {"\x1b[15~", "x63"},
    {"\x1b[17~", "x64"}, {"\x1b[18~", "x65"}, {"\x1b[19~", "x66"}, {"\x1b[20~", "x67"}, {"\x1b[21~", "x68"},
    {"\x1b[23~", "x133"}, {"\x1b[24~", "x134"}, {"\x1b[11~", "x59"}, {"\x1b[14~", "x62"},
    {"\x1b[1;2P", "x84"}, {"\x1b[1;2S", "x87"}, {"\x1b[15;2~", "x88"}, {"\x1b[21;2~", "x93"},
    {"\x1b[23;2~", "x135"}, {"\x1b[24;2~", "x136"}, {"\x1b[1;5P", "x94"}, {"\x1b[1;5R", "x96"},
    {"\x1b[21;5~", "x103"}, {"\x1b[23;5~", "x137"}, {"\x1b[24;5~", "x138"}, {"\x1b[1;3P", "x104"},
    {"\x1b[21;3~", "x113"}, {"\x1b[23;3~", "x139"}, {"\x1b[24;3~", "x140"}, {"\x1b[1;6Q", "x95"},
    {"\x1bO2P", "x84"}, {"\x1bO5S", "x97"},
    // application keypad
    {"\x1bOM", "c13"}, {"\x1bOp", "c48"}, {"\x1bOy", "c57"}, {"\x1bOk", "c43"}, {"\x1bOm", "c45"},
    {"\x1bOn", "c46"}, {"\x1bOX", "c61"},
    // modifyOtherKeys
    {"\x1b[27;5;9~", "x148"}, {"\x1b[27;5;50~", "x3"}, {"\x1b[27;2;13~", "c13"}, {"\x1b[27;5;97~", "c1"},
    // Alt as ESC before the key
    {"\x1bx", "x45"}, {"\x1bX", "x45"}, {"\x1b" "1", "x120"}, {"\x1b!", "x120"}, {"\x1b" "0", "x129"},
    {"\x1b-", "x130"}, {"\x1b_", "x130"}, {"\x1b=", "x131"}, {"\x1b+", "x131"}, {"\x1b\r", "x28"},
    {"\x1b\x7f", "x14"}, {"\x1b\x08", "x14"}, {"\x1b\t", "x165"}, {"\x1b]", "x27"}, {"\x1b{", "x26"},
    {"\x1b;", "x39"}, {"\x1b'", "x40"}, {"\x1b`", "x41"}, {"\x1b\\", "x43"}, {"\x1b,", "x51"},
    {"\x1b.", "x52"}, {"\x1b/", "x53"}, {"\x1b?", "x53"}, {"\x1b ", "c32"}, {"\x1b\x01", "x30"},
    {"\x1b\x00"s, "x121"}, {"\x1bP", "x25"},
};

// The modifier parameter is 1 plus a bit for each modifier: Shift 1, Alt 2, Ctrl 4. So in
// \x1b[1;7D the 7 is Alt with Ctrl, and Alt wins (155, Alt-Left); in \x1b[1;6D the 6 is Ctrl with
// Shift, and Ctrl wins (115, Ctrl-Left).
TEST(KeyDecoderTest, Xterm) { check(xterm_cases); }

TEST(KeyDecoderTest, AltWithEveryLetterAndDigit) {
  // The letters stand in keyboard order, not alphabetical order, and run parallel to codes: q is
  // 16, a is 30, z is 44. The gaps in codes fall between the keyboard rows. Both lists need the
  // same length, 26.
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                       44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i)
    EXPECT_EQ(decode(std::string("\x1b") + letters[i]), "x" + std::to_string(codes[i])) << letters[i];
  // The digit row has consecutive codes from 120, so the index gives the code: "1" at 0 is 120,
  // "0" at 9 is 129, "=" at 11 is 131.
  const std::string digits = "1234567890-=";
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(decode(std::string("\x1b") + digits[i]), "x" + std::to_string(120 + i)) << digits[i];
}

// The zero byte is built with std::string(1, '\0') because a plain literal would end at it and
// give an empty string. It is expected as extended code 3, since a key event with character 0
// needs a nonzero extended code to differ from Ctrl-Break. Bytes 0x08 and 0x7f both give
// Backspace, while carriage return and line feed stay apart.
const std::vector<Case> byte_cases = {
    {"a", "c97"},   {"Z", "c90"},   {"~", "c126"},  {" ", "c32"},   {"\x01", "c1"},  {"\x03", "c3"},
    {"\x08", "c8"}, {"\x7f", "c8"}, {"\t", "c9"},   {"\r", "c13"},  {"\n", "c10"},   {"\x1a", "c26"},
    {"\x1c", "c28"}, {"\x1d", "c29"}, {"\x1e", "c30"}, {"\x1f", "c31"}, {std::string(1, '\0'), "x3"},
    {"ab\r", "c97 c98 c13"},
};

TEST(KeyDecoderTest, PlainAndControlBytes) { check(byte_cases); }

// F1 to F5 have a second bracket here, so the "[" after "\x1b[" must not end the sequence. The
// last case checks that an unknown letter after it is dropped too and does not come out as a typed
// Z.
const std::vector<Case> linux_console_cases = {
    {"\x1b[[A", "x59"}, {"\x1b[[B", "x60"}, {"\x1b[[C", "x61"}, {"\x1b[[D", "x62"}, {"\x1b[[E", "x63"},
    {"\x1b[1~", "x71"}, {"\x1b[4~", "x79"}, {"\x1b[G", "x76"},  {"\x1b[25~", "x86"}, {"\x1b[34~", "x93"},
    {"\x1b[[Z", ""},
};

TEST(KeyDecoderTest, LinuxConsole) { check(linux_console_cases); }

// In rxvt the final byte carries the modifier: "~" none, "$" Shift, "^" Ctrl, "@" Ctrl with Shift.
// F11 is 23, so 23$ gives 135 and both 23^ and 23@ give 137. Number 25 is already Shift-F3 (86),
// and with "^" Ctrl wins: 96. An extra ESC in front means Alt.
const std::vector<Case> rxvt_cases = {
    {"\x1b[11~", "x59"},  {"\x1b[12~", "x60"},  {"\x1b[13~", "x61"},  {"\x1b[14~", "x62"},
    {"\x1b[28~", "x88"},  {"\x1b[29~", "x89"},  {"\x1b[31~", "x90"},  {"\x1b[33~", "x92"},
    {"\x1b[23$", "x135"}, {"\x1b[24$", "x136"}, {"\x1b[11^", "x94"},  {"\x1b[21^", "x103"},
    {"\x1b[23^", "x137"}, {"\x1b[24^", "x138"}, {"\x1b[25^", "x96"},  {"\x1b[23@", "x137"},
    {"\x1bOa", "x141"},   {"\x1bOb", "x145"},   {"\x1bOc", "x116"},   {"\x1bOd", "x115"},
    {"\x1b[a", "x72"},    {"\x1b[b", "x80"},    {"\x1b[c", "x77"},    {"\x1b[d", "x75"},
    {"\x1b[7^", "x119"},  {"\x1b[8^", "x117"},  {"\x1b[5^", "x132"},  {"\x1b[6^", "x118"},
    {"\x1b[3^", "x147"},  {"\x1b[7$", "x71"},   {"\x1b[2$", "x82"},   {"\x1b[3$", "x83"},
    {"\x1b\x1b[A", "x152"}, {"\x1b\x1b[11~", "x104"}, {"\x1b\x1bOP", "x104"}, {"\x1b\x1b[24~", "x140"},
};

TEST(KeyDecoderTest, Rxvt) { check(rxvt_cases); }

// Ctrl-1 (\x1b[49;5u) has no code on the PC, yet it is expected as "p" and not as nothing: the
// press still happened, although it puts no key in the buffer.
const std::vector<Case> tmux_screen_cases = {
    {"\x1bOP", "x59"},      {"\x1b[1~", "x71"},      {"\x1b[4~", "x79"},      {"\x1b[5~", "x73"},
    {"\x1b[1;5D", "x115"},  {"\x1b[1;2P", "x84"},    {"\x1b[15;5~", "x98"},   {"\x1b[9;5u", "x148"},
    {"\x1b[27;5;9~", "x148"}, {"\x1b[99;5u", "c3"},  {"\x1b[49;5u", "p"},     {"\x1b[1;3A", "x152"},
    // as tmux 3.3 passes them on (checked with send-keys)
    {"\x1b[1;5H", "x119"},  {"\x1b[1;5F", "x117"},  {"\x1b[1;5A", "x141"},  {"\x1b[23;2~", "x135"},
    {"\x1b[24;3~", "x140"}, {"\x1b[1;2R", "x86"},   {"\x1b[1;3P", "x104"},  {"\x1b\r", "x28"},
    {"\x1b\x7f", "x14"},   {"\x1b[Z", "x15"},
};

TEST(KeyDecoderTest, TmuxAndScreen) { check(tmux_screen_cases); }

// As libvterm writes them for vterm_keyboard_key and vterm_keyboard_unichar.
const std::vector<Case> libvterm_cases = {
    {"\x1b[50;5u", "x3"},   {"\x1b[54;5u", "c30"},  {"\x1b[45;5u", "c31"},  {"\x1b[49;5u", "p"},
    {"\x1b[105;5u", "c9"},  {"\x1b[109;5u", "c13"}, {"\x1b[91;5u", "c27"},  {"\x1b[65;5u", "c1"},
    {"\x1b[13;5u", "c10"},  {"\x1b[127;5u", "c127"}, {"\x1b[9;5u", "x148"}, {"\x1b[32;2u", "c32"},
    {"\x1b\x1b", "x1"},     {"\x1b[1;2R", "x86"},   {"\x1b[5;5~", "x132"},  {"\x1b[24;2~", "x136"},
    {"\x1b[15;5~", "x98"},  {"\x1b[21;3~", "x113"}, {"\x1b[1;5F", "x117"},  {"\x1b\x01", "x30"},
};

// With Ctrl, a letter gives its low five bits: 105 is "i" and gives 9, 109 is "m" and gives 13.
// The Tab key itself arrives as code 9 and with Ctrl gives extended code 148, so Ctrl-I and
// Ctrl-Tab must stay different.
TEST(KeyDecoderTest, LibvtermCsiU) { check(libvterm_cases); }

// The fields are key:shifted key:US key; modifiers:event; text. Caps Lock adds 64 and Num Lock 128
// to the modifiers, so 133 is 1 + 4 + 128, Ctrl with Num Lock on. In 97;66u the 66 is 1 + 1 + 64:
// Shift and Caps Lock cancel out and a small "a" (97) is expected. Event 1 is a press, 2 a repeat,
// 3 a release.
const std::vector<Case> kitty_cases = {
    // Esc needs no timeout
    {"\x1b[27u", "c27"}, {"\x1b[27;1:1u", "c27"}, {"\x1b[27;3u", "x1"},
    // modifiers and lock keys alone; the key's own modifier bit is set on its press
    {"\x1b[57441;2u", "p:shift"}, {"\x1b[57447;2u", "p:shift"}, {"\x1b[57442;5u", "p:ctrl"},
    {"\x1b[57448;5u", "p:ctrl"},  {"\x1b[57443;3u", "p:alt"},   {"\x1b[57449;3u", "p:alt"},
    {"\x1b[57453u", "p:alt"},     {"\x1b[57358;65u", "p:caps"}, {"\x1b[57359u", "p:scroll"},
    {"\x1b[57360;129u", "p:num"}, {"\x1b[57444;9u", "p"},
    // Ctrl-NumLock, Pause, Ctrl-Break, Ctrl-PrtSc
    {"\x1b[57360;5u", "hold"}, {"\x1b[57360;133:1u", "hold"}, {"\x1b[57362u", "hold"},
    {"\x1b[57362;5u", "brk"},  {"\x1b[57359;5u", "brk"},      {"\x1b[57361;5u", "prt"},
    {"\x1b[57361u", "p"},
    // releases are dropped, repeats are presses
    {"\x1b[97;1:3u", ""}, {"\x1b[57441;2:3u", ""}, {"\x1b[1;1:3A", ""}, {"\x1b[3;1:3~", ""},
    {"\x1b[97;1:2;97u", "c97"}, {"\x1b[1;1:2A", "x72"},
    // text keys: the text, else the code with Shift or Caps Lock applied
    {"\x1b[97u", "c97"}, {"\x1b[97;;97u", "c97"}, {"\x1b[97;2;65u", "c65"}, {"\x1b[97:65;2u", "c65"},
    {"\x1b[97;2u", "c65"}, {"\x1b[49:33;2u", "c33"}, {"\x1b[49;2u", "c33"}, {"\x1b[233;;233u", "c130"},
    {"\x1b[8364;;8364u", "p"}, {"\x1b[97;65;65u", "c65"}, {"\x1b[97;65u", "c65"}, {"\x1b[97;66u", "c97"},
    {"\x1b[0;;104:105u", "c104 c105"}, {"\x1b[32u", "c32"},
    // Ctrl and Alt work on the key, through the US key when the layout's is not ASCII
    {"\x1b[99;5u", "c3"}, {"\x1b[97;6u", "c1"}, {"\x1b[97;69u", "c1"}, {"\x1b[50;5u", "x3"},
    {"\x1b[97;3u", "x30"}, {"\x1b[113;3u", "x16"}, {"\x1b[49;3u", "x120"}, {"\x1b[61;3u", "x131"},
    {"\x1b[97;7u", "x30"}, {"\x1b[1092::97;3u", "x30"}, {"\x1b[1092::97;5u", "c1"}, {"\x1b[1092;3u", "p"},
    {"\x1b[49;5u", "p"},
    // keys without text
    {"\x1b[13u", "c13"}, {"\x1b[9u", "c9"}, {"\x1b[9;2u", "x15"}, {"\x1b[127u", "c8"}, {"\x1b[127;3u", "x14"},
    {"\x1b[13;3u", "x28"}, {"\x1b[13;129u", "c13"}, {"\x1b[1;5:1D", "x115"}, {"\x1b[3;5:1~", "x147"},
    {"\x1b[13~", "x61"}, {"\x1b[13;2~", "x86"}, {"\x1b[P", "x59"}, {"\x1b[1;3S", "x107"},
    // keypad and other keys
    {"\x1b[57399;129;48u", "c48"}, {"\x1b[57413u", "c43"}, {"\x1b[57419u", "x72"}, {"\x1b[57414u", "c13"},
    {"\x1b[57427u", "x76"}, {"\x1b[57421;5u", "x132"}, {"\x1b[57376u", "p"}, {"\x1b[57363u", "p"},
};

TEST(KeyDecoderTest, KittyProtocol) { check(kitty_cases); }

TEST(KeyDecoderTest, KittyEscNeedsNoTimeout) {
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  decode_keys(decoder, "\x1b[27u", events);
  // This has to be asked before any timeout runs. Through decode() the test would pass even if the
  // decoder held the key back until the timeout.
  EXPECT_FALSE(decoder_waiting(decoder));
  EXPECT_EQ(render(events), "c27");
}

const std::vector<Case> utf8_cases = {
    {"\xc3\xa9", "c130"}, {"\xc3\x84", "c142"}, {"\xe2\x88\x99", "c249"}, {"\xc2\xb7", "c250"},
    {"\xe2\x98\xba", "c1"}, {"\xe2\x8c\x82", "c127"}, {"\xe2\x96\x88", "c219"}, {"\xc2\xa0", "c255"},
    {"\xe2\x82\xac", "p"}, {"\xf0\x9f\x98\x80", "p"}, {"\x1b\xc3\xa9", "p"},
    // broken UTF-8 is dropped, never what follows it
    {"\xff", ""}, {"\x80", ""}, {"\xc3" "a", "c97"}, {"\xe2\x82" "a", "c97"}, {"\xc0\xaf", ""},
    {"\xed\xa0\x80", ""}, {"\xf4\x90\x80\x80", ""}, {"\xf0\x9f\x98" "a", "c97"}, {"\xc3\x1b[A", "x72"},
    {"\xe0\x80\x80", ""}, {"\xc3\xa9\xc3", "c130"},
    // the bounds of a continuation byte: U+00FF, U+0080
    {"\xc3\xbf", "c152"}, {"\xc2\x80", "p"}, {"\xc2\xc0", ""},
};
// clang-format on

TEST(KeyDecoderTest, Utf8) { check(utf8_cases); }

// Every key of the keypad in the kitty protocol, named by the protocol's own
// code points, against what the PC's keypad gives: with Num Lock on, the
// digits and signs as characters; the navigation keys (Num Lock off) as
// their twins among the cursor keys, the centre key as extended code 76.
struct KeypadKey {
  const char* name;
  uint32_t code;        // kitty's code point
  char ss3;             // the final of the key's application keypad sequence, or 0
  std::string pc;       // the PC's key
  // An empty string skips the check with Ctrl. Keypad Enter has an entry as well: Ctrl turns its
  // 13 into 10.
  std::string pc_ctrl;  // with Ctrl, for a navigation key
};

// clang-format off
const KeypadKey keypad_keys[] = {
    {"KP_0", 57399, 'p', "c48", ""},   {"KP_1", 57400, 'q', "c49", ""},   {"KP_2", 57401, 'r', "c50", ""},
    {"KP_3", 57402, 's', "c51", ""},   {"KP_4", 57403, 't', "c52", ""},   {"KP_5", 57404, 'u', "c53", ""},
    {"KP_6", 57405, 'v', "c54", ""},   {"KP_7", 57406, 'w', "c55", ""},   {"KP_8", 57407, 'x', "c56", ""},
    {"KP_9", 57408, 'y', "c57", ""},
    {"KP_DECIMAL", 57409, 'n', "c46", ""},   {"KP_DIVIDE", 57410, 'o', "c47", ""},
    {"KP_MULTIPLY", 57411, 'j', "c42", ""},  {"KP_SUBTRACT", 57412, 'm', "c45", ""},
    {"KP_ADD", 57413, 'k', "c43", ""},       {"KP_ENTER", 57414, 'M', "c13", "c10"},
    {"KP_EQUAL", 57415, 'X', "c61", ""},     {"KP_SEPARATOR", 57416, 'l', "c44", ""},
    {"KP_LEFT", 57417, 0, "x75", "x115"},    {"KP_RIGHT", 57418, 0, "x77", "x116"},
    {"KP_UP", 57419, 0, "x72", "x141"},      {"KP_DOWN", 57420, 0, "x80", "x145"},
    {"KP_PAGE_UP", 57421, 0, "x73", "x132"}, {"KP_PAGE_DOWN", 57422, 0, "x81", "x118"},
    {"KP_HOME", 57423, 0, "x71", "x119"},    {"KP_END", 57424, 0, "x79", "x117"},
    {"KP_INSERT", 57425, 0, "x82", "x146"},  {"KP_DELETE", 57426, 0, "x83", "x147"},
    {"KP_BEGIN", 57427, 0, "x76", "x143"},
};
// clang-format on

TEST(KeyDecoderTest, EveryKeypadKey) {
  for (const KeypadKey& k : keypad_keys) {
    SCOPED_TRACE(k.name);
    // The prefix is left open so that each check below can add its own modifier, event and text
    // fields before the final "u".
    const std::string csi = "\x1b[" + std::to_string(k.code);
    EXPECT_EQ(decode(csi + "u"), k.pc);
    EXPECT_EQ(decode(csi + ";129u"), k.pc) << "with Num Lock";
    EXPECT_EQ(decode(csi + ";65u"), k.pc) << "with Caps Lock";
    EXPECT_EQ(decode(csi + ";1:1u"), k.pc) << "a press";
    EXPECT_EQ(decode(csi + ";1:2u"), k.pc) << "a repeat";
    EXPECT_EQ(decode(csi + ";1:3u"), "") << "a release";
    // Takes the number out of the expected word: "c48" gives 48, while an extended code such as
    // "x75" gives 0 and so skips the check with text.
    const int ch = k.pc[0] == 'c' ? std::stoi(k.pc.substr(1)) : 0;
    // Control characters are not sent as text in this protocol, so Enter (13) is left out and only
    // the printable keys are tried with a text field.
    if (ch >= 32) {
      EXPECT_EQ(decode(csi + ";129;" + std::to_string(ch) + "u"), k.pc) << "with its text";
    }
    if (k.ss3) {
      EXPECT_EQ(decode(std::string("\x1bO") + k.ss3), k.pc) << "the application keypad";
    }
    if (!k.pc_ctrl.empty()) {
      EXPECT_EQ(decode(csi + ";5u"), k.pc_ctrl) << "with Ctrl";
    }
  }
  // The codes on either side, F35 and Media Play, are keys the PC lacks.
  EXPECT_EQ(decode("\x1b[57398u"), "p");
  EXPECT_EQ(decode("\x1b[57428u"), "p");
}

TEST(KeyDecoderTest, EscTimeout) {
  // ESC alone, or with just "[" or "O" after it, can still be a key, so the timeout turns it into
  // Esc, Alt-[ (26) or Alt-O (24). Once more of a sequence has come, as in "\x1b[1;", it cannot be
  // a typed key any more and is dropped.
  const Case settled[] = {
      {"\x1b", "c27"},      {"\x1b[", "x26"},     {"\x1bO", "x24"}, {"\x1b\x1b", "x1"},
      {"\x1b\x1b[", "x26"}, {"\x1b\x1bO", "x24"}, {"\x1b[1;", ""},  {"\x1bO5", ""},
      {"\x1b[[", ""},       {"\xe2\x82", ""},     {"\x1b[?", ""},
  };
  for (const Case& c : settled) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder decoder;
    std::vector<TermEvent> events;
    decode_keys(decoder, c.bytes, events);
    // Nothing may come out before the timeout: an early Esc could not be taken back when the rest
    // of an arrow key's sequence arrives in the next read.
    EXPECT_TRUE(events.empty()) << testing::PrintToString(c.bytes);
    ASSERT_TRUE(decoder_waiting(decoder)) << testing::PrintToString(c.bytes);
    decode_timeout(decoder, events);
    EXPECT_EQ(render(events), c.events) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(decoder_waiting(decoder));
    // The same decoder is used on purpose. If the timeout left any state behind, this "a" would be
    // swallowed or come out as Alt-A.
    EXPECT_EQ(decode("a", decoder), "c97") << "after " << testing::PrintToString(c.bytes);
  }
  // Without the timeout between them, ESC and the next key are one Alt key.
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  decode_keys(decoder, "\x1b", events);
  decode_keys(decoder, "a", events);
  EXPECT_EQ(render(events), "x30");
  EXPECT_FALSE(decoder_waiting(decoder));
}

TEST(KeyDecoderTest, SequenceBrokenByAnotherByte) {
  // A byte that cannot continue a sequence ends it and is then decoded by itself. What came before
  // is settled as at a timeout: "\x1b[" becomes Alt-[ (26), but "\x1b[1;2" is dropped. Two ESCs
  // followed by another byte are Alt-Esc (1), so in the three-ESC case the third is left waiting
  // and becomes Esc at the timeout.
  check({
      {"\x1b[\r", "x26 c13"},
      {"\x1bO\r", "x24 c13"},
      {"\x1b[1;2\x01", "c1"},
      {"\x1b[1;\x1b[B", "x80"},
      {"\x1b\x1bx", "x1 c120"},
      {"\x1b\x1b\x1b", "x1 c27"},
      {"\x1b[5\xc3\xa9", "c130"},
      {"\x1bO5\x1bOP", "x59"},
      {"\x1b[[\x7f", "c8"},
  });
}

TEST(KeyDecoderTest, Answers) {
  // Only the forms with "?" count as answers; the similar one with ">" is dropped. The last case
  // shows that answers keep their place among the keys typed around them.
  check({
      {"\x1b[?31u", "kf31"},
      {"\x1b[?0u", "kf0"},
      {"\x1b[?1;2c", "da"},
      {"\x1b[?62;22c", "da"},
      {"\x1b[>1;10;0c", ""},
      {"\x1b[?31u\x1b[?1;2c", "kf31 da"},
      {"a\x1b[?1;2cb", "c97 da c98"},
  });
}

TEST(KeyDecoderTest, CursorReportOnlyWhileOneIsWanted) {
  KeyDecoder decoder;
  // The count goes down by one with each report. It is needed because a report for row 1, column 2
  // has the same bytes as Shift-F3, so only an outstanding question can tell them apart.
  decoder.cursor_reports_wanted = 2;
  EXPECT_EQ(decode("\x1b[5;10R", decoder), "cr5,10");
  EXPECT_EQ(decode("\x1b[1;2R", decoder), "cr1,2");
  EXPECT_EQ(decoder.cursor_reports_wanted, 0);
  EXPECT_EQ(decode("\x1b[1;2R", decoder), "x86");
  // With no question open, 5;10R is neither a report nor a key with valid modifiers, so it is
  // dropped.
  EXPECT_EQ(decode("\x1b[5;10R", decoder), "");
  decoder.cursor_reports_wanted = 1;
  EXPECT_EQ(decode("\x1b[R", decoder), "x61");  // F3 is not a report
  // This report still being accepted shows that the F3 just before it did not use up the one
  // wanted report.
  EXPECT_EQ(decode("\x1b[?24;80R", decoder), "cr24,80");
  EXPECT_EQ(decoder.cursor_reports_wanted, 0);
}

TEST(KeyDecoderTest, UnknownSequencesAreDropped) {
  // A sequence is dropped through its final byte, or that byte would show up as a typed letter.
  // The number 4294967296 is 2 to the 32nd and would wrap to 0 in 32 bits. The bracketed paste
  // marks 200 and 201 vanish while the text between them is kept.
  check({
      {"\x1b[99x", ""},
      {"\x1b[2A", ""},
      {"\x1b[9~", ""},
      {"\x1b[?1049h", ""},
      {"\x1b[ q", ""},
      {"\x1b[>c", ""},
      {"\x1b[1;2;3;4;5;6;7;8;9;10A", ""},
      {"\x1bOz", ""},
      {"\x1b[200~a\x1b[201~", "c97"},
      {"\x1b[1?A", ""},
      {"\x1b[4294967296~", ""},
      {"\x1b[<0;1;1M", ""},
  });
}

// An intermediate byte (0x20 to 0x2F, but rxvt's '$', which ends its Shift
// forms) makes a sequence no key, however much the rest looks like one; the
// byte after it is read as ever.
TEST(KeyDecoderTest, IntermediatesMakeAnySequenceNoKey) {
  for (int b = 0x20; b <= 0x2F; ++b) {
    if (b == '$') continue;
    const std::string ib(1, static_cast<char>(b));
    for (const std::string& form : {"\x1b[" + ib + "A", "\x1b[1;5" + ib + "A", "\x1b[3" + ib + "~",
                                    "\x1b[" + ib + "1;2D", "\x1b[97;5" + ib + "u"}) {
      EXPECT_EQ(decode(form + "x"), "c120") << "bytes: " << testing::PrintToString(form);
    }
  }
}

// A read's bytes end where the read ended, whatever the buffer holds behind
// them: an unfinished sequence waits for the next read.
TEST(KeyDecoderTest, NeverReadsPastTheBytesGiven) {
  const Case next_reads[] = {{"A", "x141"}, {"A", "x141"}, {"~", "x82"}};
  const std::string_view starts[] = {"\x1bO5", "\x1b[1;5", "\x1b[2"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::PrintToString(std::string(starts[i])));
    std::string buffer = std::string(starts[i]) + "7A7A~u";
    KeyDecoder decoder;
    std::vector<TermEvent> events;
    decode_keys(decoder, std::string_view(buffer).substr(0, starts[i].size()), events);
    EXPECT_EQ(render(events), "");
    EXPECT_TRUE(decoder_waiting(decoder));
    EXPECT_EQ(decode(next_reads[i].bytes, decoder), next_reads[i].events);
  }
}

TEST(KeyDecoderTest, OverlongSequenceIsDroppedToItsEnd) {
  // Dropping continues to the final byte "A", so only "b" is left. In the next checks an ESC, or a
  // byte that cannot belong to a sequence, ends the dropping as well and is decoded normally.
  EXPECT_EQ(decode("\x1b[" + std::string(1000, '1') + "Ab"), "c98");
  EXPECT_EQ(decode("\x1b[" + std::string(1000, ';') + "\x1b[A"), "x72");
  EXPECT_EQ(decode("\x1b\x1b[" + std::string(500, ':') + "~\r"), "c13");
  EXPECT_EQ(decode("\x1b[" + std::string(200, '1') + "\xc3\xa9\x7f"), "c130 c8");
  // Cut off for good: the timeout ends the dropping, so the next key counts.
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  decode_keys(decoder, "\x1b[" + std::string(300, '9'), events);
  EXPECT_LE(decoder.pending.size(), decoder_pending_limit);
  // The decoder must still report that it waits while it drops bytes. Otherwise a caller that goes
  // by decoder_waiting would not run the timeout, and the next key would be taken for the
  // sequence's final byte.
  EXPECT_TRUE(decoder_waiting(decoder));
  decode_timeout(decoder, events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(decode("x", decoder), "c120");
}

TEST(KeyDecoderTest, BurstOfKeys) {
  std::string burst;
  std::string expected;
  // Each round adds five bytes and two events, so 25,000 bytes go through one decode_keys call and
  // 10,000 events must come out in order.
  for (int i = 0; i < 5000; ++i) {
    burst += "\x1b[A\xc3\xa9";
    expected += std::string(i ? " " : "") + "x72 c130";
  }
  EXPECT_EQ(decode(burst), expected);
}

// Every input sequence of the tables above.
std::vector<std::string> corpus() {
  std::vector<std::string> all;
  // A new table has to be listed here as well, or the tests of split and joined streams will not
  // cover its sequences.
  for (const auto* table : {&xterm_cases, &byte_cases, &linux_console_cases, &rxvt_cases, &tmux_screen_cases,
                            &libvterm_cases, &kitty_cases, &utf8_cases})
    for (const Case& c : *table) all.push_back(c.bytes);
  // Several of these are unfinished on purpose: followed by another piece they may join with it,
  // which is where split reads are most likely to change the result.
  for (const char* extra : {"\x1b", "\x1b[", "\x1bO", "\x1b\x1b", "\x1b[1;", "\xe2\x82", "\x1b[?31u", "\x1b[?1;2c"})
    all.push_back(extra);
  return all;
}

// Feeds the stream in reads of random sizes; returns the events and checks
// that pending stays small.
std::string decode_in_pieces(const std::string& stream, std::mt19937& random) {
  KeyDecoder decoder;
  std::vector<TermEvent> events;
  std::size_t at = 0;
  while (at < stream.size()) {
    // The sizes run from 1 to 9 bytes, so reads end inside escape sequences and UTF-8 characters.
    // At the end of the stream substr shortens the last read.
    const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 9)(random);
    decode_keys(decoder, std::string_view(stream).substr(at, size), events);
    EXPECT_LE(decoder.pending.size(), decoder_pending_limit);
    at += size;
  }
  // The timeout runs once, after the last read. Running it between reads would turn every split
  // sequence into a pause in the typing and change its meaning.
  if (decoder_waiting(decoder)) decode_timeout(decoder, events);
  return render(events);
}

TEST(KeyDecoderTest, SplittingTheReadsChangesNothing) {
  const std::vector<std::string> pieces = corpus();
  // A fixed seed makes a failure repeatable with the same standard library; the distributions may
  // give other values with another one.
  std::mt19937 random(4377);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < count; ++i) {
      // About one piece in eight is a random byte, which breaks sequences at places the tables do
      // not have.
      if (random() % 8 == 0) {
        stream += static_cast<char>(random() & 0xFF);  // a stray byte
      } else {
        stream += pieces[pick(random)];
      }
    }
    // The expected value is the decoder's own result for the whole stream in one read. This checks
    // only that splitting makes no difference; the tables check that the events are right.
    ASSERT_EQ(decode_in_pieces(stream, random), decode(stream)) << testing::PrintToString(stream);
  }
}

TEST(KeyDecoderTest, CompleteSequencesInOneStreamDecodeAsApart) {
  // A sequence that leaves nothing waiting ends where it ends: what follows
  // it decodes as it would alone, so no later key is lost or changed.
  std::vector<std::string> complete;
  std::vector<std::string> alone;
  for (const std::string& piece : corpus()) {
    KeyDecoder decoder;
    std::vector<TermEvent> events;
    decode_keys(decoder, piece, events);
    // Unfinished pieces are left out because the next piece could rightly change them: ESC
    // followed by "a" is Alt-A, not Esc and "a".
    if (decoder_waiting(decoder)) continue;
    complete.push_back(piece);
    alone.push_back(render(events));
  }
  std::mt19937 random(1983);
  std::uniform_int_distribution<std::size_t> pick(0, complete.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string stream;
    std::string expected;
    for (int i = 0; i < 8; ++i) {
      const std::size_t k = pick(random);
      stream += complete[k];
      // Pieces that decode to nothing add no separator either, since render puts none for them and
      // a double space would fail the comparison.
      if (!alone[k].empty()) expected += (expected.empty() ? "" : " ") + alone[k];
    }
    ASSERT_EQ(decode_in_pieces(stream, random), expected) << testing::PrintToString(stream);
  }
}

TEST(KeyDecoderTest, RandomBytesNeverLoseTheKeyAfterATimeout) {
  std::mt19937 random(77);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KeyDecoder decoder;
    std::vector<TermEvent> events;
    for (int read = 0; read < 40; ++read) {
      // Up to 300 bytes a read and 40 reads without a timeout between them let overlong and broken
      // sequences run across the read boundaries.
      std::string bytes(std::uniform_int_distribution<std::size_t>(1, 300)(random), '\0');
      for (char& b : bytes) {
        // Mostly the bytes that sequences are made of.
        const unsigned r = random();
        // A quarter of the bytes are ESC, a quarter 0x30 to 0x3F (digits and the other parameter
        // bytes), a quarter can be any value, and the rest are "[". The value comes from higher
        // bits than the choice, so the two do not depend on each other.
        b = static_cast<char>(r % 4 == 0 ? 0x1B : r % 4 == 1 ? 0x30 + (r >> 8) % 16 : r % 4 == 2 ? r >> 8 : '[');
      }
      decode_keys(decoder, bytes, events);
      ASSERT_LE(decoder.pending.size(), decoder_pending_limit);
    }
    if (decoder_waiting(decoder)) decode_timeout(decoder, events);
    EXPECT_FALSE(decoder_waiting(decoder));
    // Whatever the random bytes left unfinished, the timeout must clear it, so this "q" has to
    // arrive as a plain 113.
    EXPECT_EQ(decode("q", decoder), "c113");
  }
}

}  // namespace
}  // namespace dialfrag
