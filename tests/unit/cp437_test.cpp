// Code page 437: every byte's glyph as UTF-8 and the way back from Unicode.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.h"
#include "terminal/cp437.h"

namespace dialfrag {
namespace {

// The code point of a UTF-8 string holding exactly one well-formed character
// (its shortest form); -1 otherwise.
long single_code_point(std::string_view s) {
  const std::vector<uint32_t> code_points = test::decode_utf8(s);
  if (code_points.size() != 1 || test::utf8(code_points[0]) != s) return -1;
  return code_points[0];
}

TEST(Cp437Test, GlyphsOfSampleBytes) {
  struct Case {
    uint8_t byte;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x13, "\u203C"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x8E, "\u00C4"}, {0x9E, "\u20A7"}, {0x9F, "\u0192"},
      {0xA9, "\u2310"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xCD, "\u2550"}, {0xDB, "\u2588"},
      {0xDF, "\u2580"}, {0xE0, "\u03B1"}, {0xE1, "\u00DF"}, {0xEC, "\u221E"}, {0xF0, "\u2261"}, {0xF9, "\u2219"},
      {0xFA, "\u00B7"}, {0xFD, "\u00B2"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_glyph_utf8(c.byte), c.utf8) << "byte " << int(c.byte);
}

// The glyphs of bytes 0x00 to 0x1F, which the code page's own table leaves
// as control codes: a blank, then the IBM graphics glyphs. 0x7F is a house.
constexpr char32_t control_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char32_t glyph_of_7f = 0x2302;

// The byte as the C library's own table of code page 437 converts it to UTF-8.
std::string converted_by_iconv(iconv_t to_utf8, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1, out_left = sizeof out;
  if (iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return "(no glyph)";
  return std::string(out, out_at);
}

// Every byte's glyph against a reference of its own: glibc's IBM437 for the
// printable ASCII bytes and 0x80 to 0xFF, the graphics glyphs for the rest;
// and each glyph maps back to its byte.
TEST(Cp437Test, EveryGlyphAgainstTheReference) {
  iconv_t to_utf8 = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1)) << "the C library has no IBM437 table";
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    std::string want = b < 0x20    ? test::utf8(control_glyphs[b])
                       : b == 0x7F ? test::utf8(glyph_of_7f)
                                   : converted_by_iconv(to_utf8, byte);
    EXPECT_EQ(cp437_glyph_utf8(byte), want) << "byte " << b;
    if (b != 0) {
      EXPECT_EQ(cp437_from_unicode(static_cast<char32_t>(single_code_point(want))), b) << "byte " << b;
    }
  }
  iconv_close(to_utf8);
}

TEST(Cp437Test, EveryByteHasOneDistinctGlyphThatMapsBack) {
  std::set<long> seen;
  for (int b = 0; b < 256; ++b) {
    const long cp = single_code_point(cp437_glyph_utf8(static_cast<uint8_t>(b)));
    ASSERT_GE(cp, 0x20) << "byte " << b;
    if (b == 0) {
      EXPECT_EQ(cp, 0x20) << "byte 0 is shown blank, like the space";
      continue;
    }
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
    EXPECT_EQ(cp437_from_unicode(static_cast<char32_t>(cp)), b) << "byte " << b;
  }
}

TEST(Cp437Test, CodePointsWithoutAByte) {
  // Control characters arrive as raw bytes; only their glyphs map back.
  for (char32_t cp : {0x00u, 0x01u, 0x0Du, 0x1Bu, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu})
    EXPECT_EQ(cp437_from_unicode(cp), -1) << uint32_t(cp);
  for (char32_t cp : {0x20ACu, 0x0100u, 0x00A4u, 0xD800u, 0xFFFDu, 0x1F600u, 0x10FFFFu, 0x110000u})
    EXPECT_EQ(cp437_from_unicode(cp), -1) << uint32_t(cp);
  for (char32_t cp = 0x20; cp < 0x7F; ++cp) EXPECT_EQ(cp437_from_unicode(cp), static_cast<int>(cp)) << uint32_t(cp);
}

}  // namespace
}  // namespace dialfrag
