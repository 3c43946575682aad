/*
 * Turns code page 437 bytes and UTF-8 text into JSON strings, and measures and cuts UTF-8 text by
 * columns. Both JSON functions reduce their input to code points and pass each to
 * append_json_char, so they escape alike. The column functions count each code point as one column
 * and do not validate the text.
 */
#include "cli/encoding.h"

#include <cstdio>

#include "platform/cp437.h"

namespace {

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One code point into a JSON string body.
void append_json_char(std::string& out, uint32_t c) {
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    // Room for the six characters of the escape and the closing zero.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
  } else {
    append_utf8(out, c);
  }
}

// The code point of the UTF-8 sequence at text[i], advancing i past it; an
// invalid, overlong or surrogate sequence is U+FFFD and one byte.
uint32_t next_code_point(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) return ++i, lead;
  int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text must not be read past it. Every path advances i, so
  // json_string's loop ends.
  if (length == 0 || i + length > text.size()) return ++i, 0xFFFD;
  // Keeps the lead byte's payload bits; E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
  uint32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, 0xFFFD;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length.
  static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return ++i, 0xFFFD;
  i += length;
  return c;
}

}  // namespace

std::string glyph_text(const uint8_t* bytes, size_t count) { return cp437_text(bytes, count); }

std::string json_pc_bytes(const uint8_t* bytes, size_t count) {
  std::string out = "\"";
  for (size_t i = 0; i < count; ++i) append_json_char(out, bytes[i] == 0 ? 0 : cp437_code_point(bytes[i]));
  return out + '"';
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) append_json_char(out, next_code_point(text, i));
  return out + '"';
}

size_t text_columns(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string cut_to_columns(const std::string& text, size_t columns) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping continuation bytes means the cut falls before a character, never inside one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++n > columns) return text.substr(0, i);
  }
  return text;
}
