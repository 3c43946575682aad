// The glyphs in a character set other than UTF-8, and the keys of its bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/terminal/charset.h"

namespace {

// ASCII, as the C and POSIX locales have it.
int ascii_encode(uint32_t cp, char* out) {
  if (cp < 0x20 || cp >= 0x7F) return 0;
  out[0] = static_cast<char>(cp);
  return 1;
}
uint32_t no_byte(uint8_t) { return 0; }

// Latin-1: every code point below 0x100 is its own byte, C1 controls included.
int latin1_encode(uint32_t cp, char* out) {
  if (cp >= 0x100) return 0;
  out[0] = static_cast<char>(cp);
  return 1;
}
uint32_t latin1_decode(uint8_t byte) { return byte; }

// A set that would turn every glyph into a control byte.
int hostile_encode(uint32_t, char* out) {
  out[0] = '\x9b';
  return 1;
}

struct GlyphCase {
  uint8_t pc_byte;
  const char* ascii;   // in the ASCII set
  const char* latin1;  // in the Latin-1 set
};

const GlyphCase glyph_cases[] = {
    {'A', "A", "A"},          {' ', " ", " "},          {0x00, " ", " "},          {0xFF, " ", "\xa0"},
    {0x1E, "^", "^"},         {0x1F, "v", "v"},         {0x10, ">", ">"},          {0x11, "<", "<"},
    {0x18, "^", "^"},         {0xC4, "-", "-"},         {0xCD, "-", "-"},          {0xB3, "|", "|"},
    {0xBA, "|", "|"},         {0xDA, "+", "+"},         {0xC9, "+", "+"},          {0xC5, "+", "+"},
    {0xB0, "#", "#"},         {0xB1, "#", "#"},         {0xB2, "#", "#"},          {0xDB, "#", "#"},
    {0x82, "?", "\xe9"},      {0x81, "?", "\xfc"},      {0xE1, "?", "\xdf"},       {0x9C, "?", "\xa3"},
    {0xF8, "?", "\xb0"},      {0x01, "?", "?"},         {0x7F, "?", "?"},          {0xE0, "?", "?"},
};

TEST(Charset, GlyphsInTheSetOrAsReadableAscii) {
  TerminalCharset ascii, latin1;
  charset_build(ascii, ascii_encode, no_byte);
  charset_build(latin1, latin1_encode, latin1_decode);
  EXPECT_FALSE(ascii.utf8);
  for (const GlyphCase& c : glyph_cases) {
    EXPECT_EQ(std::string(ascii.glyph[c.pc_byte]), c.ascii) << "PC byte " << int(c.pc_byte);
    EXPECT_EQ(std::string(latin1.glyph[c.pc_byte]), c.latin1) << "PC byte " << int(c.pc_byte);
  }
}

TEST(Charset, NoGlyphIsEverAControl) {
  TerminalCharset sets[3];
  charset_build(sets[0], ascii_encode, no_byte);
  charset_build(sets[1], latin1_encode, latin1_decode);
  charset_build(sets[2], hostile_encode, no_byte);
  for (const TerminalCharset& set : sets)
    for (int b = 0; b < 256; ++b) {
      std::string g = set.glyph[b];
      ASSERT_FALSE(g.empty()) << b;
      for (char ch : g) {
        auto u = static_cast<uint8_t>(ch);
        EXPECT_FALSE(u < 0x20 || u == 0x7F) << "PC byte " << b;
      }
      if (g.size() == 1) {
        EXPECT_FALSE(static_cast<uint8_t>(g[0]) >= 0x80 && static_cast<uint8_t>(g[0]) <= 0x9F) << b;
      }
    }
  EXPECT_EQ(std::string(sets[2].glyph[0xC4]), "-");
}

TEST(Charset, TypedBytesBecomePcCharactersOrTheForeignKey) {
  TerminalCharset latin1, ascii;
  charset_build(latin1, latin1_encode, latin1_decode);
  charset_build(ascii, ascii_encode, no_byte);
  EXPECT_EQ(latin1.byte_key[0xE9 - 0x80], 0x0082);  // é
  EXPECT_EQ(latin1.byte_key[0xDF - 0x80], 0x00E1);  // ß
  EXPECT_EQ(latin1.byte_key[0xB0 - 0x80], 0x00F8);  // °
  EXPECT_EQ(latin1.byte_key[0xA4 - 0x80], KEY_FOREIGN_CHAR);  // ¤: not in the PC set
  EXPECT_EQ(latin1.byte_key[0x85 - 0x80], KEY_FOREIGN_CHAR);  // a C1 control
  for (KeyCode k : ascii.byte_key) EXPECT_EQ(k, KEY_FOREIGN_CHAR);
}

TEST(Charset, FollowsTheLocale) {
  TerminalCharset set;
  setenv("LC_ALL", "C", 1);
  charset_from_locale(set);
  EXPECT_FALSE(set.utf8);
  EXPECT_EQ(std::string(set.glyph[0xC4]), "-");
  EXPECT_EQ(std::string(set.glyph['k']), "k");
  setenv("LC_ALL", "C.UTF-8", 1);
  charset_from_locale(set);
  EXPECT_TRUE(set.utf8);
  EXPECT_EQ(std::string(set.glyph[0xC4]), "\xe2\x94\x80");
  unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, "C");
}

// A real Latin-1 locale, made with localedef in a directory of the test's
// own (the machine need not have one installed): glyphs it has are its own
// bytes, the rest ASCII; its bytes typed are the PC's characters or refused.
TEST(Charset, FollowsALatin1Locale) {
  char dir[] = "/tmp/kpap-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string locale = std::string(dir) + "/en_US.ISO-8859-1";
  const std::string make = "localedef -i en_US -f ISO-8859-1 '" + locale + "' >/dev/null 2>&1";
  bool made = std::system(make.c_str()) == 0 && std::filesystem::exists(locale);
  if (!made) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "localedef cannot make a Latin-1 locale here (no localedef, or no en_US source or ISO-8859-1 charmap)";
  }
  setenv("LOCPATH", dir, 1);
  setenv("LC_ALL", "en_US.ISO-8859-1", 1);
  TerminalCharset set;
  charset_from_locale(set);
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  std::setlocale(LC_CTYPE, "C");
  std::filesystem::remove_all(dir);

  EXPECT_FALSE(set.utf8);
  const struct {
    uint8_t pc_byte;
    const char* shown;
  } glyphs[] = {{0x82, "\xe9"}, {0x81, "\xfc"}, {0xE1, "\xdf"}, {0x9C, "\xa3"}, {0xF8, "\xb0"},
                {0xC4, "-"},     {0xB3, "|"},     {0xC9, "+"},     {0xB1, "#"},     {0x1E, "^"},
                {0xE0, "?"},     {'k', "k"}};
  for (const auto& g : glyphs) EXPECT_EQ(std::string(set.glyph[g.pc_byte]), g.shown) << "PC byte " << int(g.pc_byte);
  EXPECT_EQ(set.byte_key[0xE9 - 0x80], 0x0082);  // é
  EXPECT_EQ(set.byte_key[0xFC - 0x80], 0x0081);  // ü
  EXPECT_EQ(set.byte_key[0xA3 - 0x80], 0x009C);  // £
  EXPECT_EQ(set.byte_key[0xA4 - 0x80], KEY_FOREIGN_CHAR);  // ¤
  EXPECT_EQ(set.byte_key[0x9B - 0x80], KEY_FOREIGN_CHAR);  // a C1 control
}

}  // namespace
