#include "platform/windows/glyphs.h"

#include "platform/cp437.h"

char16_t glyph_unit(uint8_t byte) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(cp437_utf8(byte));
  uint32_t cp = s[0];
  if (cp >= 0xE0)
    cp = (cp & 0x0F) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
  else if (cp >= 0xC0)
    cp = (cp & 0x1F) << 6 | (s[1] & 0x3Fu);
  return static_cast<char16_t>(cp);
}
