// The terminal's character set, as the locale names it: the bytes that show
// each PC glyph, and the key of each byte above 0x7F typed in it. UTF-8 shows
// every glyph; any other set shows those it has and a readable ASCII
// stand-in for the rest, so the screens never turn into mojibake.
#pragma once

#include <cstdint>

#include "platform/keycodes.h"

struct TerminalCharset {
  bool utf8;
  char glyph[256][5];     // what is written for each PC byte, zero-terminated
  KeyCode byte_key[128];  // the key of each byte 0x80-0xFF typed (not used in UTF-8)
};

// A character set's own conversions: the bytes of a character that shows in
// one cell (1 to 4, 0 where the set lacks it), and the character of a byte
// typed alone (0 where the byte is no character by itself).
using EncodeChar = int (*)(uint32_t code_point, char* out);
using DecodeByte = uint32_t (*)(uint8_t byte);

void charset_utf8(TerminalCharset& set);
void charset_build(TerminalCharset& set, EncodeChar encode, DecodeByte decode);
// Takes the character set of the locale (LC_CTYPE from the environment).
void charset_from_locale(TerminalCharset& set);
// Every glyph beyond ASCII drawn as the stand-in of a set without it; what is
// typed is read as before.
void charset_ascii_glyphs(TerminalCharset& set);
