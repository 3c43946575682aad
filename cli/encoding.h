// Bytes from a pager or a file on their way out of the command line: as the
// glyphs the screens show for them (UTF-8), or as JSON strings. Neither ever
// lets a control byte through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "operations/field_text.h"

// Each byte as its code-page-437 glyph in UTF-8.
std::string glyph_text(const uint8_t* bytes, size_t count);

// A quoted JSON string of PC bytes: each byte as the one Unicode character of
// its glyph, so a reader maps every character back to its byte. 0x00, whose
// glyph is a blank like 0x20's, is U+0000, so no two bytes read back alike.
std::string json_pc_bytes(const uint8_t* bytes, size_t count);

// A quoted JSON string of UTF-8 text, with only the escapes JSON needs (quote,
// backslash, C0 controls) plus DEL and the C1 controls, which a terminal would
// act on. A byte that is not part of valid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

// Width of text on a terminal: one column per UTF-8 character.
size_t text_columns(std::string_view text);
// text cut to at most columns, never inside a character.
std::string cut_to_columns(const std::string& text, size_t columns);
