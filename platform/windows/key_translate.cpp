#include "platform/windows/key_translate.h"

#include "platform/cp437.h"
#include "platform/pc_modifiers.h"
#include "platform/us_keyboard.h"

namespace {

namespace cs = console_state;

constexpr KeyCode KEY_SHIFT_TAB = 0x0F00;

constexpr KeyCode make_key(int scan, int ch) { return static_cast<KeyCode>((scan << 8) | ch); }

using Modifiers = PcModifiers;

Modifiers modifiers_of(uint32_t state) {
  return {(state & cs::SHIFT) != 0, (state & (cs::LEFT_CTRL | cs::RIGHT_CTRL)) != 0,
          (state & (cs::LEFT_ALT | cs::RIGHT_ALT)) != 0};
}

// The cursor and editing block, which the keypad with NumLock off also
// sends, by virtual-key code: its scan code.
struct CursorKey {
  uint16_t virtual_key;
  uint8_t scan;
};
constexpr CursorKey cursor_keys[] = {
    {vk::HOME, 0x47}, {vk::UP, 0x48},   {vk::PRIOR, 0x49}, {vk::LEFT, 0x4B},   {vk::CLEAR, 0x4C},   {vk::RIGHT, 0x4D},
    {vk::END, 0x4F},  {vk::DOWN, 0x50}, {vk::NEXT, 0x51},  {vk::INSERT, 0x52}, {vk::DELETE_, 0x53},
};

// Keypad keys with NumLock on, by virtual-key code: their scan code and character.
constexpr KeyCode pad_digits[10] = {KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4,
                                    KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9};
struct PadKey {
  uint16_t virtual_key;
  KeyCode key;
};
constexpr PadKey pad_operators[] = {
    {vk::MULTIPLY, 0x372A}, {vk::SUBTRACT, 0x4A2D}, {vk::ADD, 0x4E2B}, {vk::DIVIDE, 0x352F}};

// A character on its own (no Ctrl or Alt): printable ASCII with its US scan
// code, anything else as its byte of the PC set with scan 0, or refused as
// foreign where the PC set lacks it.
KeyCode character_key(uint16_t unit) {
  if (unit >= 0x20 && unit < 0x7F) {
    const MainKey* k = find_main_key(static_cast<uint8_t>(unit));
    return k ? make_key(k->scan, unit) : KEY_FOREIGN_CHAR;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) return KEY_NONE;  // second half of a pair: the first gave the key
  int byte = unit >= 0x80 && (unit < 0xD800 || unit > 0xDBFF) ? cp437_from_unicode(unit) : -1;
  return byte > 0 ? static_cast<KeyCode>(byte) : KEY_FOREIGN_CHAR;
}

// Ctrl with a character key: the control character where the PC has one.
// Letters by their control character, or by their virtual-key code where a
// layout makes none.
KeyCode ctrl_key(const ConsoleKeyEvent& e) {
  uint16_t letter = 0;
  if (e.unit >= 1 && e.unit <= 26) letter = static_cast<uint16_t>('a' + e.unit - 1);
  else if (e.virtual_key >= vk::KEY_A && e.virtual_key <= vk::KEY_Z) letter = static_cast<uint16_t>(e.virtual_key | 0x20);
  if (letter) return make_key(find_main_key(static_cast<uint8_t>(letter))->scan, letter - 'a' + 1);
  switch (e.unit) {
    case 0x1B: return make_key(0x1A, 0x1B);  // Ctrl-[
    case 0x1D: return make_key(0x1B, 0x1D);  // Ctrl-]
    case 0x1C: return make_key(0x2B, 0x1C);  // Ctrl-backslash
    case 0x1E: return make_key(0x07, 0x1E);  // Ctrl-^
    case 0x1F: return make_key(0x0C, 0x1F);  // Ctrl-_
    default: break;
  }
  switch (e.virtual_key) {
    case vk::KEY_0 + 2: return make_key(0x03, 0);  // Ctrl-2, Ctrl-@
    case vk::KEY_0 + 6: return make_key(0x07, 0x1E);
    case vk::OEM_MINUS: return make_key(0x0C, 0x1F);
    default: return KEY_NONE;  // the PC has no code for it
  }
}

// Alt with a character key: its scan code with character 0 (the digit row
// and - = have codes of their own).
KeyCode alt_key(const ConsoleKeyEvent& e) {
  uint16_t c = e.unit;
  if (c < 0x20 || c >= 0x7F) {
    if (e.virtual_key >= vk::KEY_A && e.virtual_key <= vk::KEY_Z) c = static_cast<uint16_t>(e.virtual_key | 0x20);
    else if (e.virtual_key >= vk::KEY_0 && e.virtual_key <= vk::KEY_0 + 9) c = e.virtual_key;
    else return KEY_NONE;
  }
  const MainKey* k = find_main_key(static_cast<uint8_t>(c));
  return k ? pc_alt_main_key(k->scan) : KEY_NONE;
}

KeyCode keypad_operator(KeyCode key, Modifiers m) {
  if (m.alt) return make_key(key_scan(key), 0);
  if (m.ctrl) return KEY_NONE;
  return key;
}

}  // namespace

KeyCode translate_key_event(const ConsoleKeyEvent& e) {
  Modifiers m = modifiers_of(e.control_state);
  if (!e.key_down) {
    // Alt released after keypad digits: the character they spelt.
    if (e.virtual_key == vk::MENU && e.unit != 0) return character_key(e.unit);
    return KEY_NONE;
  }
  uint16_t v = e.virtual_key;
  bool enhanced = (e.control_state & cs::ENHANCED) != 0;

  if (v >= vk::F1 && v <= vk::F10) return pc_function_key(v - vk::F1 + 1, m);
  if (v == vk::F11 || v == vk::F12) return pc_function_key(v - vk::F11 + 11, m);

  for (const CursorKey& c : cursor_keys) {
    if (c.virtual_key != v) continue;
    if (m.alt && !enhanced) return KEY_NONE;  // Alt with the keypad spells a character
    return pc_cursor_key(c.scan, m);
  }
  if (v >= vk::NUMPAD0 && v <= vk::NUMPAD0 + 9) {
    if (m.alt) return KEY_NONE;
    KeyCode key = pad_digits[v - vk::NUMPAD0];
    return m.ctrl ? pc_cursor_key(key_scan(key), m) : key;
  }
  if (v == vk::DECIMAL) {
    if (m.alt || m.ctrl) return KEY_NONE;
    // The layout's decimal separator ('.' or ','), on the keypad key.
    return make_key(0x53, e.unit >= 0x20 && e.unit < 0x7F ? e.unit : '.');
  }
  for (const PadKey& p : pad_operators)
    if (p.virtual_key == v) return keypad_operator(p.key, m);

  switch (v) {
    case vk::RETURN: return m.alt ? make_key(0x1C, 0) : m.ctrl ? make_key(0x1C, 0x0A) : KEY_ENTER;
    case vk::BACK: return m.alt ? make_key(0x0E, 0) : m.ctrl ? make_key(0x0E, 0x7F) : KEY_BACKSPACE;
    case vk::TAB: return m.alt ? make_key(0xA5, 0) : m.ctrl ? make_key(0x94, 0) : m.shift ? KEY_SHIFT_TAB : KEY_TAB;
    case vk::ESCAPE: return m.alt ? make_key(0x01, 0) : KEY_ESC;
    case vk::SPACE: return KEY_SPACE;
    default: break;
  }

  // A printable character typed with AltGr (Ctrl and Alt together) is that character.
  bool printable = e.unit >= 0x20 && e.unit != 0x7F;
  if (m.ctrl && m.alt) return printable ? character_key(e.unit) : alt_key(e);
  if (m.ctrl) return ctrl_key(e);
  if (m.alt) return alt_key(e);
  if (e.unit == 0) return KEY_NONE;  // a modifier, a lock, a dead key waiting for the next
  if (!printable) return KEY_NONE;
  return character_key(e.unit);
}
