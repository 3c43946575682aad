#include "cli/encoding.h"

#include <cstdio>

#include "platform/cp437.h"

std::string glyph_text(const uint8_t* bytes, size_t count) { return cp437_text(bytes, count); }

std::string json_bytes(const uint8_t* bytes, size_t count) {
  std::string out = "\"";
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b <= 0x7E) {
      out += static_cast<char>(b);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", b);
      out += escape;
    }
  }
  out += '"';
  return out;
}
