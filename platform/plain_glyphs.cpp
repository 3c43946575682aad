/*
 * Maps one code point to one character, single code points before ranges.
 */
#include "platform/plain_glyphs.h"

char plain_stand_in(uint32_t cp) {
  switch (cp) {
    case 0x25B2: case 0x2191: return '^';
    case 0x25BC: case 0x2193: return 'v';
    case 0x25BA: case 0x2192: return '>';
    case 0x25C4: case 0x2190: return '<';
    case 0x2500: case 0x2550: return '-';
    case 0x2502: case 0x2551: return '|';
    case 0x00A0: return ' ';
    default: break;
  }
  // 0x2500, 0x2502, 0x2550 and 0x2551 lie in this range too, so the switch must come first.
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if ((cp >= 0x2580 && cp <= 0x2593) || cp == 0x25A0) return '#';
  return '?';
}
