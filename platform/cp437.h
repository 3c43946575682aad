// The PC character set (code page 437): the glyph of every byte in UTF-8, and
// the byte of a Unicode character where it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 text of the glyph that byte shows; printable for every byte, including
// 0x00-0x1F and 0x7F, so no screen byte ever reaches a terminal as a control.
const char* cp437_utf8(uint8_t byte);

// Each of count bytes as its glyph, in UTF-8.
std::string cp437_text(const uint8_t* bytes, size_t count);

// Text with each control byte (0x00-0x1F, 0x7F) as its glyph and every other
// byte as it is, so that the text never acts on a terminal.
std::string cp437_controls_shown(std::string_view text);

// The Unicode code point of the glyph that byte shows.
uint32_t cp437_code_point(uint8_t byte);

// The byte whose glyph is the code point, or -1 when the set has none.
int cp437_from_unicode(uint32_t code_point);
