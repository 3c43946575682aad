/*
 * Looks up the byte's code point, then swaps any beyond ASCII when plain is set.
 */
#include "platform/windows/glyphs.h"

#include "platform/cp437.h"
#include "platform/plain_glyphs.h"

char16_t glyph_unit(uint8_t byte, bool plain) {
  uint32_t cp = cp437_code_point(byte);
  if (plain && cp >= 0x80) return static_cast<char16_t>(plain_stand_in(cp));
  return static_cast<char16_t>(cp);
}
