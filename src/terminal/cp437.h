// Code page 437: the glyph of every byte as UTF-8, and the byte of a Unicode
// character. The screen draws with the first; the key decoder maps typed
// characters back with the second.
#pragma once

#include <cstdint>
#include <string_view>

namespace dialfrag {

// UTF-8 of the code-page-437 glyph of a byte. Every byte has one: 0x00 is a
// blank, 0x01 to 0x1F and 0x7F are the IBM graphics glyphs.
std::string_view cp437_glyph_utf8(uint8_t byte);

// Code page 437 byte of a Unicode code point; -1 when it has none. Control
// characters (below U+0020 and U+007F) give -1: those bytes come from the
// terminal as themselves, and only their glyphs map back.
int cp437_from_unicode(char32_t code_point);

}  // namespace dialfrag
