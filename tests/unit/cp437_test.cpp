// Code page 437: every byte's glyph as UTF-8 and the way back from Unicode.
#include <gtest/gtest.h>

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

TEST(Cp437Test, EveryByteHasOneDistinctGlyphThatMapsBack) {
  std::set<long> seen;
  for (int b = 0; b < 256; ++b) {
    const long cp = single_code_point(cp437_glyph_utf8(static_cast<uint8_t>(b)));
    ASSERT_GE(cp, 0x20) << "byte " << b;
    if (b == 0) {
      EXPECT_EQ(cp, 0x20);  // shown blank, like the space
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
