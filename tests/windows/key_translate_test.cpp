// Console key events as Windows delivers them, on the US layout and others,
// against the PC BIOS code of every key the PC keyboard table lists.
#include "platform/windows/key_translate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace cs = console_state;

constexpr uint32_t NONE = 0;
constexpr uint32_t SHIFT = cs::SHIFT;
constexpr uint32_t CTRL = cs::LEFT_CTRL;
constexpr uint32_t RCTRL = cs::RIGHT_CTRL;
constexpr uint32_t ALT = cs::LEFT_ALT;
constexpr uint32_t ALTGR = cs::RIGHT_ALT | cs::LEFT_CTRL;  // what AltGr reports
constexpr uint32_t NUM = cs::NUMLOCK;
// Windows sets this flag for the separate cursor block and for the keypad's / and Enter; it is
// what tells those cursor keys from the keypad's, whose scan codes are the same.
constexpr uint32_t EXT = cs::ENHANCED;

// A physical key of the US main keyboard as Windows reports it: hardware scan
// code, virtual-key code, and the characters it types.
struct UsPhysicalKey {
  uint16_t scan;
  uint16_t virtual_key;
  char plain, shifted;
};
// The Ctrl test also looks up each letter here by its plain character, so all 26 must stay in the
// table. For letters and digits the virtual-key code is the capital letter or the digit itself.
constexpr UsPhysicalKey us_main_keys[] = {
    {0x02, '1', '1', '!'},  {0x03, '2', '2', '@'},  {0x04, '3', '3', '#'},  {0x05, '4', '4', '$'},
    {0x06, '5', '5', '%'},  {0x07, '6', '6', '^'},  {0x08, '7', '7', '&'},  {0x09, '8', '8', '*'},
    {0x0A, '9', '9', '('},  {0x0B, '0', '0', ')'},  {0x0C, 0xBD, '-', '_'}, {0x0D, 0xBB, '=', '+'},
    {0x10, 'Q', 'q', 'Q'},  {0x11, 'W', 'w', 'W'},  {0x12, 'E', 'e', 'E'},  {0x13, 'R', 'r', 'R'},
    {0x14, 'T', 't', 'T'},  {0x15, 'Y', 'y', 'Y'},  {0x16, 'U', 'u', 'U'},  {0x17, 'I', 'i', 'I'},
    {0x18, 'O', 'o', 'O'},  {0x19, 'P', 'p', 'P'},  {0x1A, 0xDB, '[', '{'}, {0x1B, 0xDD, ']', '}'},
    {0x1E, 'A', 'a', 'A'},  {0x1F, 'S', 's', 'S'},  {0x20, 'D', 'd', 'D'},  {0x21, 'F', 'f', 'F'},
    {0x22, 'G', 'g', 'G'},  {0x23, 'H', 'h', 'H'},  {0x24, 'J', 'j', 'J'},  {0x25, 'K', 'k', 'K'},
    {0x26, 'L', 'l', 'L'},  {0x27, 0xBA, ';', ':'}, {0x28, 0xDE, '\'', '"'}, {0x29, 0xC0, '`', '~'},
    {0x2B, 0xDC, '\\', '|'}, {0x2C, 'Z', 'z', 'Z'}, {0x2D, 'X', 'x', 'X'},  {0x2E, 'C', 'c', 'C'},
    {0x2F, 'V', 'v', 'V'},  {0x30, 'B', 'b', 'B'},  {0x31, 'N', 'n', 'N'},  {0x32, 'M', 'm', 'M'},
    {0x33, 0xBC, ',', '<'}, {0x34, 0xBE, '.', '>'}, {0x35, 0xBF, '/', '?'},
};

// Builds a key press. The unit is the UTF-16 character Windows reports, 0 where the key types
// none. The virtual key comes before the scan code, the reverse of UsPhysicalKey; both are
// uint16_t, so swapped arguments would still compile.
ConsoleKeyEvent down(uint16_t virtual_key, uint16_t scan, uint16_t unit, uint32_t state) {
  return {true, virtual_key, scan, unit, state};
}

// Codes are compared as text so that a failure prints them in hex. A 16-bit value takes 7 of the 8
// bytes, its terminating null included.
std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

struct Case {
  const char* what;
  ConsoleKeyEvent event;
  KeyCode expected;
};

// Uses EXPECT, so one wrong code does not hide those after it; the message names the case, since
// the failing line is the same for all.
void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(hex(translate_key_event(c.event)), hex(c.expected))
        << c.what << " (vk " << hex(c.event.virtual_key) << ", unit " << hex(c.event.unit) << ")";
}

// A code holds the scan code in its high byte and the character in its low byte: Shift-Q is 0x10
// and 0x51, so 0x1051.
TEST(KeyTranslation, EveryTypingKeyPlainAndShiftedOnTheUsLayout) {
  for (const UsPhysicalKey& k : us_main_keys) {
    uint8_t plain = static_cast<uint8_t>(k.plain), shifted = static_cast<uint8_t>(k.shifted);
    EXPECT_EQ(hex(translate_key_event(down(k.virtual_key, k.scan, plain, NONE))), hex(k.scan << 8 | plain)) << k.plain;
    EXPECT_EQ(hex(translate_key_event(down(k.virtual_key, k.scan, shifted, SHIFT))), hex(k.scan << 8 | shifted))
        << k.shifted;
  }
}

TEST(KeyTranslation, EditingKeysAndTheListedExamples) {
  // The character comes from the event, not from the modifiers, which is why A with Caps Lock
  // needs no Shift. Shift-Tab is the exception: Windows reports 0x09, but the code carries 0.
  expect_all({
      {"Esc", down(0x1B, 0x01, 0x1B, NONE), 0x011B},
      {"Enter", down(0x0D, 0x1C, 0x0D, NONE), 0x1C0D},
      {"Backspace", down(0x08, 0x0E, 0x08, NONE), 0x0E08},
      {"Tab", down(0x09, 0x0F, 0x09, NONE), 0x0F09},
      {"Shift-Tab", down(0x09, 0x0F, 0x09, SHIFT), 0x0F00},
      {"Space", down(0x20, 0x39, ' ', NONE), 0x3920},
      {"a", down('A', 0x1E, 'a', NONE), 0x1E61},
      {"A", down('A', 0x1E, 'A', SHIFT), 0x1E41},
      {"A with Caps Lock", down('A', 0x1E, 'A', cs::CAPSLOCK), 0x1E41},
      {"1", down('1', 0x02, '1', NONE), 0x0231},
      {"!", down('1', 0x02, '!', SHIFT), 0x0221},
      {"e", down('E', 0x12, 'e', NONE), 0x1265},
      {"7", down('7', 0x08, '7', NONE), 0x0837},
  });
}

TEST(KeyTranslation, CtrlWithEveryLetterEnterAndBackspace) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const UsPhysicalKey* key = nullptr;
    for (const UsPhysicalKey& k : us_main_keys)
      if (k.plain == letter) key = &k;
    ASSERT_NE(key, nullptr);
    // A letter's control character is its place in the alphabet: c is 3, so Ctrl-C on scan code
    // 0x2E gives 0x2E03.
    uint16_t control = static_cast<uint16_t>(letter - 'a' + 1);
    EXPECT_EQ(hex(translate_key_event(down(key->virtual_key, key->scan, control, CTRL))), hex(key->scan << 8 | control))
        << "Ctrl-" << letter;
  }
  // Ctrl-[ carries the same character as Esc, 0x1B, and only the scan code 0x1A separates them.
  // Ctrl-2 and Ctrl-1 both arrive with no character, yet one has a code and the other none, so a
  // zero unit alone decides nothing.
  expect_all({
      {"Ctrl-A", down('A', 0x1E, 0x01, CTRL), 0x1E01},
      {"Ctrl-B", down('B', 0x30, 0x02, CTRL), 0x3002},
      {"Ctrl-C, a key while processed input is off", down('C', 0x2E, 0x03, CTRL), 0x2E03},
      {"Ctrl-Z", down('Z', 0x2C, 0x1A, RCTRL), 0x2C1A},
      {"Ctrl-Enter", down(0x0D, 0x1C, 0x0A, CTRL), 0x1C0A},
      {"Ctrl-Backspace", down(0x08, 0x0E, 0x7F, CTRL), 0x0E7F},
      {"Ctrl-[ is not Esc", down(0xDB, 0x1A, 0x1B, CTRL), 0x1A1B},
      {"Ctrl-] ", down(0xDD, 0x1B, 0x1D, CTRL), 0x1B1D},
      {"Ctrl-2", down('2', 0x03, 0x00, CTRL), 0x0300},
      {"Ctrl-6", down('6', 0x07, 0x1E, CTRL), 0x071E},
      {"Ctrl-1 has no code", down('1', 0x02, 0x00, CTRL), KEY_NONE},
  });
}

// Ctrl-B breaks off a wait for the pager: it must be 0x3002 wherever the
// layout puts the B.
TEST(KeyTranslation, CtrlBOnOtherLayouts) {
  // The scan half follows the US key that types the character, not the key pressed: n on Dvorak
  // arrives with 0x26 but gives 0x316E, 0x31 being the US N. Where Ctrl brings no character, as on
  // the Russian layout, the virtual key B has to settle it. Without Ctrl the same key types a
  // letter the PC set lacks, so the result is KEY_FOREIGN_CHAR.
  expect_all({
      {"US", down('B', 0x30, 0x02, CTRL), 0x3002},
      {"Dvorak: B on the key of US N", down('B', 0x31, 0x02, CTRL), 0x3002},
      {"Dvorak: b typed there", down('B', 0x31, 'b', NONE), 0x3062},
      {"Dvorak: n on the key of US L", down('N', 0x26, 'n', NONE), 0x316E},
      {"Russian: the B key without a control character", down('B', 0x30, 0x00, CTRL), 0x3002},
      {"Russian: the B key types a Cyrillic letter", down('B', 0x30, 0x0438, NONE), KEY_FOREIGN_CHAR},
  });
}

// Alt leaves the low byte 0 and the typed character does not matter: Alt-Z is 0x2C00 with or
// without one. Digits do not keep their scan codes but move to a range of their own.
TEST(KeyTranslation, AltWithLettersDigitsAndEditingKeys) {
  std::vector<Case> cases = {
      {"Alt-A", down('A', 0x1E, 'a', ALT), 0x1E00},
      {"Alt-Z", down('Z', 0x2C, 'z', ALT), 0x2C00},
      {"Alt-Z without a character", down('Z', 0x2C, 0, ALT), 0x2C00},
      {"Alt-1", down('1', 0x02, '1', ALT), 0x7800},
      {"Alt-0", down('0', 0x0B, '0', ALT), 0x8100},
      {"Alt-Esc", down(0x1B, 0x01, 0x1B, ALT), 0x0100},
      {"Alt-Enter", down(0x0D, 0x1C, 0x0D, ALT), 0x1C00},
      {"Alt-Backspace", down(0x08, 0x0E, 0x08, ALT), 0x0E00},
  };
  expect_all(cases);
  // The range runs 0x78 for Alt-1 to 0x80 for Alt-9. Alt-0 follows at 0x81, as on the keyboard
  // row, so it does not fit this formula and stands in the list above.
  for (int digit = 1; digit <= 9; ++digit)
    EXPECT_EQ(hex(translate_key_event(down(static_cast<uint16_t>('0' + digit), static_cast<uint16_t>(digit + 1),
                                           static_cast<uint16_t>('0' + digit), ALT))),
              hex((0x77 + digit) << 8))
        << "Alt-" << digit;
}

TEST(KeyTranslation, FunctionKeysWithEachModifier) {
  struct Row {
    uint32_t state;
    int first;  // scan code of F1 in that column
  };
  // Each modifier moves the ten keys to another run of codes: Shift-F3 is 0x54 + 2 = 0x56, giving
  // 0x5600. The event itself keeps the hardware scan code, 0x3D for F3, whatever the modifier.
  for (Row row : {Row{NONE, 0x3B}, Row{SHIFT, 0x54}, Row{CTRL, 0x5E}, Row{ALT, 0x68}})
    for (int n = 1; n <= 10; ++n)
      EXPECT_EQ(hex(translate_key_event(down(static_cast<uint16_t>(0x70 + n - 1), static_cast<uint16_t>(0x3B + n - 1), 0,
                                             row.state))),
                hex((row.first + n - 1) << 8))
          << "F" << n << " state " << row.state;
  // F11 and F12 do not continue those runs; they have a pair of codes for each modifier, from 0x85
  // up.
  expect_all({
      // The keyboard's scan codes of F11/F12 (0x57, 0x58) are not the BIOS's.
      {"F11", down(0x7A, 0x57, 0, NONE), 0x8500},
      {"F12", down(0x7B, 0x58, 0, NONE), 0x8600},
      {"Shift-F12", down(0x7B, 0x58, 0, SHIFT), 0x8800},
      {"Ctrl-F11", down(0x7A, 0x57, 0, CTRL), 0x8900},
      {"Alt-F12", down(0x7B, 0x58, 0, ALT), 0x8C00},
  });
}

// The cursor block, from its own keys (enhanced) and from the keypad with NumLock off.
TEST(KeyTranslation, CursorKeysFromTheCursorBlockAndTheKeypad) {
  struct Row {
    const char* name;
    uint16_t virtual_key;
    uint16_t scan;
    KeyCode code, ctrl, alt;
  };
  const Row rows[] = {
      {"Home", 0x24, 0x47, 0x4700, 0x7700, 0x9700},  {"End", 0x23, 0x4F, 0x4F00, 0x7500, 0x9F00},
      {"Up", 0x26, 0x48, 0x4800, 0x8D00, 0x9800},    {"Down", 0x28, 0x50, 0x5000, 0x9100, 0xA000},
      {"PgUp", 0x21, 0x49, 0x4900, 0x8400, 0x9900},  {"PgDn", 0x22, 0x51, 0x5100, 0x7600, 0xA100},
      {"Left", 0x25, 0x4B, 0x4B00, 0x7300, 0x9B00},  {"Right", 0x27, 0x4D, 0x4D00, 0x7400, 0x9D00},
      {"Ins", 0x2D, 0x52, 0x5200, 0x9200, 0xA200},   {"Del", 0x2E, 0x53, 0x5300, 0x9300, 0xA300},
  };
  for (const Row& r : rows) {
    // NumLock is on here to show that it has no effect on the separate cursor block.
    EXPECT_EQ(hex(translate_key_event(down(r.virtual_key, r.scan, 0, EXT | NUM))), hex(r.code)) << r.name;
    // Without the enhanced flag the same virtual key comes from the keypad, and must give the same
    // code.
    EXPECT_EQ(hex(translate_key_event(down(r.virtual_key, r.scan, 0, NONE))), hex(r.code)) << "keypad " << r.name;
    EXPECT_EQ(hex(translate_key_event(down(r.virtual_key, r.scan, 0, EXT | CTRL))), hex(r.ctrl)) << "Ctrl-" << r.name;
    EXPECT_EQ(hex(translate_key_event(down(r.virtual_key, r.scan, 0, EXT | ALT))), hex(r.alt)) << "Alt-" << r.name;
    // Alt with a keypad key is part of a character typed by its number.
    EXPECT_EQ(hex(translate_key_event(down(r.virtual_key, r.scan, 0, ALT))), hex(KEY_NONE)) << "Alt-keypad " << r.name;
  }
  // Keypad 5 has no cursor meaning, but still gives its scan code with no character.
  expect_all({
      {"keypad 2 with NumLock off is Down", down(0x28, 0x50, 0, NONE), 0x5000},
      {"keypad 3 with NumLock off is PgDn", down(0x22, 0x51, 0, NONE), 0x5100},
      {"keypad 5 with NumLock off", down(0x0C, 0x4C, 0, NONE), 0x4C00},
  });
}

TEST(KeyTranslation, KeypadWithNumLockOn) {
  // The high byte doubles as the scan code sent in the event: keypad 7 is 0x47 with '7', 0x37, so
  // 0x4737. That is the scan code of Home, told apart by the low byte.
  const KeyCode digits[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
  for (int n = 0; n <= 9; ++n)
    EXPECT_EQ(hex(translate_key_event(down(static_cast<uint16_t>(0x60 + n), static_cast<uint16_t>(digits[n] >> 8),
                                           static_cast<uint16_t>('0' + n), NUM))),
              hex(digits[n]))
        << "keypad " << n;
  // Keypad / and Enter give the same codes as their main-keyboard twins, 0x352F and 0x1C0D. With
  // Ctrl, keypad 7 acts as Ctrl-Home although NumLock is on and it arrives as a digit key; with
  // Alt it gives nothing, because the character comes later, when Alt is released.
  expect_all({
      {"keypad .", down(0x6E, 0x53, '.', NUM), 0x532E},
      {"keypad decimal comma of a German layout", down(0x6E, 0x53, ',', NUM), 0x532C},
      {"keypad -", down(0x6D, 0x4A, '-', NUM), 0x4A2D},
      {"keypad +", down(0x6B, 0x4E, '+', NUM), 0x4E2B},
      {"keypad *", down(0x6A, 0x37, '*', NUM), 0x372A},
      {"keypad /", down(0x6F, 0x35, '/', NUM | EXT), 0x352F},
      {"keypad Enter", down(0x0D, 0x1C, 0x0D, NUM | EXT), 0x1C0D},
      {"Shift with keypad 7 and NumLock on gives Home", down(0x24, 0x47, 0, NUM | SHIFT), 0x4700},
      {"Ctrl-keypad 7", down(0x67, 0x47, 0, NUM | CTRL), 0x7700},
      {"Alt-keypad 7 spells a character", down(0x67, 0x47, 0, NUM | ALT), KEY_NONE},
  });
}

// Each of these must give KEY_NONE, or a program waiting for a key would wake for a bare Shift or
// once more on every release.
TEST(KeyTranslation, EventsThatAreNoKeyOfTheirOwn) {
  expect_all({
      {"a released", {false, 'A', 0x1E, 'a', NONE}, KEY_NONE},
      {"Shift alone", down(0x10, 0x2A, 0, SHIFT), KEY_NONE},
      {"Ctrl alone", down(0x11, 0x1D, 0, CTRL), KEY_NONE},
      {"Alt alone", down(0x12, 0x38, 0, ALT), KEY_NONE},
      {"Caps Lock", down(0x14, 0x3A, 0, cs::CAPSLOCK), KEY_NONE},
      {"NumLock", down(0x90, 0x45, 0, NUM | EXT), KEY_NONE},
      {"Windows key", down(0x5B, 0x5B, 0, EXT), KEY_NONE},
      {"a dead key waiting for its letter", down(0xDE, 0x28, 0, NONE), KEY_NONE},
  });
}

// AltGr arrives with Left Ctrl set, so a printable character has to win over the modifiers, or
// AltGr-Q would be taken for a Ctrl or Alt key. Its @ gets the scan code of the US key that types
// it, 0x03, hence 0x0340. A character no US key types, such as e acute, has 0 in the high byte and
// its code page 437 byte, 0x82, in the low one.
TEST(KeyTranslation, CharactersBeyondAscii) {
  // An emoji arrives as two UTF-16 halves; the first counts as the key and the second gives
  // nothing, so one character is one key. Releasing Alt is the one release that can give a code,
  // when it carries the character spelled on the keypad: 6 5 gives A as if typed, 0x1E41.
  expect_all({
      {"AltGr-Q types @ on a German layout", down('Q', 0x10, '@', ALTGR), 0x0340},
      {"AltGr-E types the euro sign, which the PC set lacks", down('E', 0x12, 0x20AC, ALTGR), KEY_FOREIGN_CHAR},
      {"euro sign on its own key", down('E', 0x12, 0x20AC, NONE), KEY_FOREIGN_CHAR},
      {"Polish l with stroke", down('L', 0x26, 0x0142, ALTGR), KEY_FOREIGN_CHAR},
      {"Alt released after keypad digits spelling a character the PC set lacks", {false, 0x12, 0x38, 0x0416, NONE},
       KEY_FOREIGN_CHAR},
      {"e acute is a byte of the PC set", down('2', 0x03, 0x00E9, NONE), 0x0082},
      {"u umlaut", down(0xBA, 0x1A, 0x00FC, NONE), 0x0081},
      {"an emoji: its first half is the key", down(0, 0, 0xD83D, NONE), KEY_FOREIGN_CHAR},
      {"second half of a pair", down(0, 0, 0xDE00, NONE), KEY_NONE},
      {"Alt released after keypad 1 3 0: e acute", {false, 0x12, 0x38, 0x00E9, NONE}, 0x0082},
      {"Alt released after keypad 6 5: A", {false, 0x12, 0x38, 'A', NONE}, 0x1E41},
  });
}

}  // namespace
