// Every PC character byte reaches a console cell as its own glyph.
#include "platform/windows/glyphs.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

TEST(ConsoleGlyphs, EveryByteIsItsOwnGlyphAndNoControl) {
  for (int b = 1; b < 256; ++b) {
    char16_t unit = glyph_unit(static_cast<uint8_t>(b));
    EXPECT_GE(unit, 0x20) << b;                 // never a control in the cell
    EXPECT_NE(unit, 0x7F) << b;
    EXPECT_EQ(cp437_from_unicode(unit), b) << b;  // and the byte's own glyph
  }
  EXPECT_EQ(glyph_unit('A'), u'A');
  EXPECT_EQ(glyph_unit(0x82), u'\u00E9');  // two bytes of UTF-8
  EXPECT_EQ(glyph_unit(0x1E), u'\u25B2');  // three
  EXPECT_EQ(glyph_unit(0xDB), u'\u2588');
}

}  // namespace
