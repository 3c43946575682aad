/*
 * Builds the two tables of a TerminalCharset: the bytes written for each PC character and the key
 * for each high byte typed. charset_from_locale picks the UTF-8 tables or has charset_build fill
 * them through the locale's conversions. charset_ascii_glyphs works on finished glyphs, so it has
 * to run after either of them.
 */
#include "platform/terminal/charset.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <strings.h>

#include "platform/cp437.h"
#include "platform/plain_glyphs.h"

namespace {

// A control byte in the result would act instead of showing: 0x00-0x1F,
// 0x7F, and 0x80-0x9F alone (C1 controls on an 8-bit terminal).
bool shows_safely(const char* bytes, int n) {
  if (n < 1 || n > 4) return false;
  for (int i = 0; i < n; ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x20 || b == 0x7F) return false;
  }
  auto first = static_cast<uint8_t>(bytes[0]);
  return !(n == 1 && first >= 0x80 && first <= 0x9F);
}

int locale_encode(uint32_t cp, char* out) {
  auto wc = static_cast<wchar_t>(cp);
  // Each PC byte fills one screen cell, so a character of width 0, 2 or -1 (unprintable) counts as
  // lacking.
  if (wcwidth(wc) != 1) return 0;
  // wcrtomb may write up to MB_LEN_MAX bytes, more than a glyph entry holds, so the result is
  // copied only once its length is known.
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(bytes, wc, &state);
  if (n == static_cast<size_t>(-1) || n == 0 || n > 4) return 0;
  std::memcpy(out, bytes, n);
  return static_cast<int>(n);
}

uint32_t locale_decode(uint8_t byte) {
  wchar_t wc = 0;
  std::mbstate_t state{};
  char c = static_cast<char>(byte);
  // A lead byte of a longer sequence gives -2 and an invalid byte -1, both as huge size_t values,
  // so only a complete one-byte character passes.
  size_t n = std::mbrtowc(&wc, &c, 1, &state);
  return n == 1 ? static_cast<uint32_t>(wc) : 0;
}

bool is_utf8(const char* codeset) {
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

}  // namespace

void charset_utf8(TerminalCharset& set) {
  set.utf8 = true;
  for (int b = 0; b < 256; ++b) {
    std::strncpy(set.glyph[b], cp437_utf8(static_cast<uint8_t>(b)), sizeof set.glyph[b] - 1);
    set.glyph[b][sizeof set.glyph[b] - 1] = '\0';
  }
  for (KeyCode& k : set.byte_key) k = KEY_FOREIGN_CHAR;
}

void charset_build(TerminalCharset& set, EncodeChar encode, DecodeByte decode) {
  set.utf8 = false;
  for (int b = 0; b < 256; ++b) {
    uint32_t cp = cp437_code_point(static_cast<uint8_t>(b));
    char* out = set.glyph[b];
    int n = encode(cp, out);
    if (!shows_safely(out, n)) {
      out[0] = plain_stand_in(cp);
      n = 1;
    }
    out[n] = '\0';
  }
  for (int b = 0x80; b < 0x100; ++b) {
    uint32_t cp = decode(static_cast<uint8_t>(b));
    // A byte that decodes to plain ASCII, to nothing, or to a character without a PC code becomes
    // KEY_FOREIGN_CHAR.
    int pc = cp >= 0x80 ? cp437_from_unicode(cp) : -1;
    set.byte_key[b - 0x80] = pc > 0 ? static_cast<KeyCode>(pc) : KEY_FOREIGN_CHAR;
  }
}

void charset_ascii_glyphs(TerminalCharset& set) {
  for (int b = 0; b < 256; ++b) {
    char* out = set.glyph[b];
    if (static_cast<uint8_t>(out[0]) < 0x80) continue;
    out[0] = plain_stand_in(cp437_code_point(static_cast<uint8_t>(b)));
    out[1] = '\0';
  }
}

void charset_from_locale(TerminalCharset& set) {
  // Must come first: nl_langinfo, wcwidth and the conversions all follow the LC_CTYPE set here.
  std::setlocale(LC_CTYPE, "");
  if (is_utf8(nl_langinfo(CODESET)))
    charset_utf8(set);
  else
    charset_build(set, locale_encode, locale_decode);
}
