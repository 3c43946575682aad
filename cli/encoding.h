// Bytes from a pager or a file on their way out of the command line: as the
// glyphs the screens show for them (UTF-8), or as JSON strings that keep
// every byte. Neither ever lets a control byte through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "operations/field_text.h"

// Each byte as its code-page-437 glyph in UTF-8.
std::string glyph_text(const uint8_t* bytes, size_t count);

// A quoted JSON string of the bytes: printable ASCII as itself (quote and
// backslash escaped), every other byte b as \u00XX, so that a reader gets
// each byte back as the code point of the same number.
std::string json_bytes(const uint8_t* bytes, size_t count);
inline std::string json_string(std::string_view text) {
  return json_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
