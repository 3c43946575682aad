/*
 * Maps key codes to the bytes a terminal sends for them and passes them to a running program. The
 * xterm mapping tries the named keys, then the keypad digits, then the character in the code. The
 * kitty mapping answers for the keys it encodes differently and leaves the rest to xterm_key.
 */
#include "drive/terminal_run/terminal_keys.h"

#include "platform/cp437.h"

namespace {

constexpr KeyCode pad_digits[10] = {KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4,
                                    KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9};

int pad_digit(KeyCode key) {
  for (int d = 0; d < 10; ++d)
    if (pad_digits[d] == key) return d;
  return -1;
}

}  // namespace

std::string xterm_key(KeyCode key) {
  switch (key) {
    case KEY_ESC: return "\x1b";
    case KEY_ENTER: return "\r";
    case KEY_BACKSPACE: return "\x7f";
    case KEY_TAB: return "\t";
    case 0x0F00: return "\x1b[Z";
    case KEY_F1: return "\x1bOP";
    case KEY_F2: return "\x1bOQ";
    case KEY_F3: return "\x1bOR";
    case KEY_F4: return "\x1bOS";
    case KEY_F5: return "\x1b[15~";
    case KEY_F6: return "\x1b[17~";
    case KEY_F7: return "\x1b[18~";
    case KEY_F8: return "\x1b[19~";
    case KEY_F9: return "\x1b[20~";
    case KEY_F10: return "\x1b[21~";
    case KEY_F11: return "\x1b[23~";
    case KEY_F12: return "\x1b[24~";
    case KEY_UP: return "\x1b[A";
    case KEY_DOWN: return "\x1b[B";
    case KEY_RIGHT: return "\x1b[C";
    case KEY_LEFT: return "\x1b[D";
    case KEY_HOME: return "\x1b[H";
    case KEY_END: return "\x1b[F";
    case KEY_INS: return "\x1b[2~";
    case KEY_DEL: return "\x1b[3~";
    case KEY_PGUP: return "\x1b[5~";
    case KEY_PGDN: return "\x1b[6~";
    case KEY_PAD_POINT: return "\x1bOn";
    case 0x4E2B: return "\x1bOk";  // keypad +
    case 0x4A2D: return "\x1bOm";  // keypad -
    case 0x372A: return "\x1bOj";  // keypad *
    default: break;
  }
  // Digits 0 to 9 end in the letters p to y, so keypad 5 sends ESC O u.
  if (int d = pad_digit(key); d >= 0) return std::string("\x1bO") + static_cast<char>('p' + d);
  uint8_t c = key_char(key);
  if (c >= 1 && c <= 26) return std::string(1, static_cast<char>(c));  // Ctrl-letter
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  // A code without a scan part is a typed CP437 character: 0x82 goes out as the UTF-8 bytes C3 A9.
  // Keys matched nowhere give an empty string.
  if (key_scan(key) == 0 && c >= 0x80) return cp437_utf8(c);
  return "";
}

std::string kitty_key(KeyCode key) {
  // The protocol counts modifiers from 1, meaning none, which is left out; Ctrl adds 4 and makes
  // 5.
  auto csi_u = [](int code, int modifiers = 1) {
    return "\x1b[" + std::to_string(code) + (modifiers > 1 ? ";" + std::to_string(modifiers) : "") + "u";
  };
  switch (key) {
    case KEY_ESC: return csi_u(27);
    case KEY_ENTER: return csi_u(13);
    case KEY_TAB: return csi_u(9);
    case KEY_BACKSPACE: return csi_u(127);
    case KEY_PAD_POINT: return csi_u(57409);
    default: break;
  }
  // Keypad 9 gives 57408, just below the point's 57409.
  if (int d = pad_digit(key); d >= 0) return csi_u(57399 + d);
  uint8_t c = key_char(key);
  // Ctrl-C has character 3, so it becomes code 99, the letter c, with modifier 5.
  if (c >= 1 && c <= 26) return csi_u('a' + c - 1, 5);  // Ctrl-letter
  return xterm_key(key);
}

void run_key(TerminalRun& run, KeyCode key) { run_send(run, xterm_key(key)); }

void run_type(TerminalRun& run, const std::string& text) { run_send(run, text); }
