// Every PC character byte reaches a console cell as its own glyph, or with
// --ascii as plain ASCII.
#include "platform/windows/glyphs.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace {

TEST(ConsoleGlyphs, EveryByteIsItsOwnGlyphAndNoControl) {
  for (int b = 1; b < 256; ++b) {
    char16_t unit = glyph_unit(static_cast<uint8_t>(b), false);
    EXPECT_GE(unit, 0x20) << b;                 // never a control in the cell
    EXPECT_NE(unit, 0x7F) << b;
    EXPECT_EQ(cp437_from_unicode(unit), b) << b;  // and the byte's own glyph
  }
}

TEST(ConsoleGlyphs, PlainGivesReadableAsciiForEveryGlyphBeyondIt) {
  for (int b = 1; b < 256; ++b) {
    char16_t unit = glyph_unit(static_cast<uint8_t>(b), true);
    EXPECT_GE(unit, 0x20) << b;
    EXPECT_LT(unit, 0x7F) << b;
  }
  struct Case {
    uint8_t byte;
    char16_t glyph, plain;
  };
  const Case cases[] = {
      {'A', u'A', u'A'},
      {0x82, u'\u00E9', u'?'},  // é: a letter has no stand-in
      {0x1E, u'\u25B2', u'^'},  // the page's arrows
      {0x1F, u'\u25BC', u'v'},
      {0xC4, u'\u2500', u'-'},  // box lines and corners
      {0xBA, u'\u2551', u'|'},
      {0xC9, u'\u2554', u'+'},
      {0xDB, u'\u2588', u'#'},  // blocks and shades
      {0xB1, u'\u2592', u'#'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph_unit(c.byte, false), c.glyph) << int(c.byte);
    EXPECT_EQ(glyph_unit(c.byte, true), c.plain) << int(c.byte);
  }
}

}  // namespace
