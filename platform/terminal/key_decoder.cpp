#include "platform/terminal/key_decoder.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/pc_modifiers.h"
#include "platform/us_keyboard.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr int PENDING_MAX = static_cast<int>(sizeof(KeyDecoder::pending));

// Modifier bits as terminals number them (the parameter is 1 + these).
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_CTRL = 4;
constexpr int MOD_META = 32;  // kitty's Meta, taken as Alt
constexpr int MOD_CAPS_LOCK = 64;

constexpr KeyCode KEY_SHIFT_TAB = 0x0F00;

constexpr KeyCode make_key(int scan, int ch) { return static_cast<KeyCode>((scan << 8) | ch); }
constexpr KeyCode fkey(int n) { return n <= 10 ? make_key(0x3A + n, 0) : make_key(0x85 + n - 11, 0); }
constexpr KeyCode pad_digits[10] = {KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4,
                                    KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9};

// The key of one byte typed alone: ASCII characters and control characters.
KeyCode char_key(uint8_t c) {
  switch (c) {
    case 0x00: return make_key(0x03, 0);  // Ctrl-@
    case 0x08:
    case 0x7F: return KEY_BACKSPACE;
    case 0x09: return KEY_TAB;
    case 0x0D: return KEY_ENTER;  // 0x0A is Ctrl-J, as a letter's control character
    case ESC: return KEY_ESC;
    case 0x1C: return make_key(0x2B, c);  // Ctrl-backslash
    case 0x1D: return make_key(0x1B, c);  // Ctrl-]
    case 0x1E: return make_key(0x07, c);  // Ctrl-^
    case 0x1F: return make_key(0x0C, c);  // Ctrl-_
    default: break;
  }
  if (c < 0x20) return make_key(find_main_key(static_cast<uint8_t>('a' + c - 1))->scan, c);
  if (const MainKey* k = find_main_key(c)) return make_key(k->scan, c);
  return KEY_FOREIGN_CHAR;
}

// A character outside ASCII: its byte in the PC set with scan 0.
KeyCode unicode_key(uint32_t code_point) {
  int b = cp437_from_unicode(code_point);
  return b > 0 ? static_cast<KeyCode>(b) : KEY_FOREIGN_CHAR;
}

PcModifiers pc_modifiers(int mods) {
  return {(mods & MOD_SHIFT) != 0, (mods & MOD_CTRL) != 0, (mods & MOD_ALT) != 0};
}

// Function and cursor keys (character 0) with modifiers, as the PC BIOS reports them.
KeyCode extended_with(KeyCode key, int mods) {
  int scan = key_scan(key);
  if (scan >= 0x3B && scan <= 0x44) return pc_function_key(scan - 0x3B + 1, pc_modifiers(mods));
  if (scan == 0x85 || scan == 0x86) return pc_function_key(scan - 0x85 + 11, pc_modifiers(mods));
  KeyCode cursor = pc_cursor_key(scan, pc_modifiers(mods));
  return cursor != KEY_NONE ? cursor : key;
}

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_pad_key(KeyCode key) { return key_scan(key) >= 0x47 && key_scan(key) <= 0x53; }

// Character keys with modifiers: Alt gives the scan code with character 0,
// Ctrl the control character where the PC has one.
KeyCode with_modifiers(KeyCode key, int mods) {
  if (mods & MOD_META) mods |= MOD_ALT;
  if (key == KEY_NONE || mods == 0) return key;
  uint8_t ch = key_char(key);
  int scan = key_scan(key);
  if (ch == 0) return extended_with(key, mods);
  if (scan == 0) return key;  // a character of the PC set beyond ASCII
  if (mods & MOD_ALT) {
    if (scan == 0x0F) return make_key(0xA5, 0);  // Alt-Tab
    if (is_pad_key(key)) return ch >= '0' && ch <= '9' ? KEY_NONE : make_key(scan, 0);
    return pc_alt_main_key(scan);
  }
  if (mods & MOD_CTRL) {
    if (is_letter(ch)) return make_key(scan, (ch | 0x20) - 'a' + 1);
    if (ch < 0x20 && key != KEY_ENTER && key != KEY_TAB && key != KEY_BACKSPACE) return key;
    switch (key) {
      case KEY_ENTER: return make_key(0x1C, 0x0A);
      case KEY_BACKSPACE: return make_key(0x0E, 0x7F);
      case KEY_TAB: return make_key(0x94, 0);
      case KEY_SPACE: return KEY_SPACE;
      default: break;
    }
    switch (scan) {
      case 0x1A: return make_key(0x1A, 0x1B);  // Ctrl-[
      case 0x1B: return make_key(0x1B, 0x1D);  // Ctrl-]
      case 0x2B: return make_key(0x2B, 0x1C);  // Ctrl-backslash
      case 0x07: return make_key(0x07, 0x1E);  // Ctrl-6
      case 0x0C: return make_key(0x0C, 0x1F);  // Ctrl--
      case 0x03: return make_key(0x03, 0);     // Ctrl-2
      default: return KEY_NONE;                // the PC has no code for it
    }
  }
  if (mods & MOD_SHIFT) {
    if (key == KEY_TAB) return KEY_SHIFT_TAB;
    const MainKey* k = find_main_key(ch);
    if (k && k->plain == ch && !is_pad_key(key)) return make_key(k->scan, static_cast<uint8_t>(k->shifted));
  }
  return key;
}

// The kitty protocol's key numbers: Unicode for text keys, 57344 up for the rest.
KeyCode kitty_key(long code) {
  if (code == 27) return KEY_ESC;
  if (code == 13) return KEY_ENTER;
  if (code == 9) return KEY_TAB;
  if (code == 127 || code == 8) return KEY_BACKSPACE;
  if (code >= 0 && code < 0x80) return char_key(static_cast<uint8_t>(code));
  if (code >= 57399 && code <= 57408) return pad_digits[code - 57399];
  switch (code) {
    case 57409: return KEY_PAD_POINT;
    case 57410: return make_key(0x35, '/');
    case 57411: return make_key(0x37, '*');
    case 57412: return make_key(0x4A, '-');
    case 57413: return make_key(0x4E, '+');
    case 57414: return KEY_ENTER;
    case 57415: return char_key('=');
    case 57416: return char_key(',');
    case 57417: return KEY_LEFT;
    case 57418: return KEY_RIGHT;
    case 57419: return KEY_UP;
    case 57420: return KEY_DOWN;
    case 57421: return KEY_PGUP;
    case 57422: return KEY_PGDN;
    case 57423: return KEY_HOME;
    case 57424: return KEY_END;
    case 57425: return KEY_INS;
    case 57426: return KEY_DEL;
    case 57427: return KEY_NONE;  // keypad 5 with NumLock off: no key, as on the PC
    default: break;
  }
  if (code >= 0xE000 && code <= 0xF8FF) return KEY_NONE;  // lock, media and modifier keys
  if (code >= 0x80 && code <= 0x10FFFF) return unicode_key(static_cast<uint32_t>(code));
  return KEY_NONE;
}

// A key number with the key it stands for.
struct NumberedKey {
  long number;
  KeyCode key;
};

// CSI <number> ~: the editing and function keys of VT220 and xterm; 25 to 34
// are Shift-F3 to Shift-F10 on rxvt and the Linux console (F13 to F20 on a VT220).
constexpr NumberedKey tilde_keys[] = {
    {1, KEY_HOME},  {7, KEY_HOME},  {2, KEY_INS},   {3, KEY_DEL},   {4, KEY_END},   {8, KEY_END},
    {5, KEY_PGUP},  {6, KEY_PGDN},  {11, KEY_F1},   {12, KEY_F2},   {13, KEY_F3},   {14, KEY_F4},
    {15, KEY_F5},   {17, KEY_F6},   {18, KEY_F7},   {19, KEY_F8},   {20, KEY_F9},   {21, KEY_F10},
    {23, KEY_F11},  {24, KEY_F12},  {25, 0x5600},   {26, 0x5700},   {28, 0x5800},   {29, 0x5900},
    {31, 0x5A00},   {32, 0x5B00},   {33, 0x5C00},   {34, 0x5D00},
};

KeyCode tilde_key(long n) {
  for (const NumberedKey& k : tilde_keys)
    if (k.number == n) return k.key;
  return KEY_NONE;
}

// A final byte with the key it stands for.
struct FinalKey {
  uint8_t final;
  KeyCode key;  // KEY_NONE: a key that gives no key of its own
};

const FinalKey* find_final(const FinalKey* table, int count, uint8_t final) {
  for (int i = 0; i < count; ++i)
    if (table[i].final == final) return &table[i];
  return nullptr;
}
template <int N>
const FinalKey* find_final(const FinalKey (&table)[N], uint8_t final) { return find_final(table, N, final); }

// CSI or SS3 ending in a letter: cursor keys and F1 to F4 (lower case: rxvt's Ctrl-arrows).
constexpr FinalKey letter_keys[] = {
    {'A', KEY_UP},   {'a', KEY_UP},   {'B', KEY_DOWN}, {'b', KEY_DOWN},      {'C', KEY_RIGHT},     {'c', KEY_RIGHT},
    {'D', KEY_LEFT}, {'d', KEY_LEFT}, {'F', KEY_END},  {'H', KEY_HOME},      {'E', KEY_NONE},      {'G', KEY_NONE},
    {'P', KEY_F1},   {'Q', KEY_F2},   {'R', KEY_F3},   {'S', KEY_F4},
};

// SS3 forms of the application keypad (DECKPAM) as xterm, VT220 and rxvt
// send them: the keys that NumLock turns, as digits and as the PC's keys
// with NumLock off (5 is then no key at all), and the keys it leaves alone.
constexpr FinalKey ss3_keypad_numlock_on[] = {
    {'p', KEY_PAD_0}, {'q', KEY_PAD_1}, {'r', KEY_PAD_2}, {'s', KEY_PAD_3}, {'t', KEY_PAD_4}, {'u', KEY_PAD_5},
    {'v', KEY_PAD_6}, {'w', KEY_PAD_7}, {'x', KEY_PAD_8}, {'y', KEY_PAD_9}, {'n', KEY_PAD_POINT},
};
constexpr FinalKey ss3_keypad_numlock_off[] = {
    {'p', KEY_INS},  {'q', KEY_END},   {'r', KEY_DOWN}, {'s', KEY_PGDN}, {'t', KEY_LEFT}, {'u', KEY_NONE},
    {'v', KEY_RIGHT}, {'w', KEY_HOME}, {'x', KEY_UP},   {'y', KEY_PGUP}, {'n', KEY_DEL},
};
constexpr FinalKey ss3_keypad[] = {
    {'M', KEY_ENTER}, {'j', 0x372A}, {'k', 0x4E2B}, {'l', 0x332C}, {'m', 0x4A2D}, {'o', 0x352F}, {'X', 0x0D3D},
};

// The Linux console's keypad in application mode, from the kernel's own
// keypad table: its NumLock, /, *, - and + take the finals that elsewhere are
// F1 to F4 and the keypad comma. NumLock gives no key; the rest give their
// NumLock-on codes. Its digits, '.' (and ',') and Enter are as above.
constexpr FinalKey linux_console_keypad[] = {
    {'P', KEY_NONE}, {'Q', 0x352F}, {'R', 0x372A}, {'S', 0x4A2D}, {'l', 0x4E2B},
};

KeyCode letter_key(uint8_t final) {
  const FinalKey* k = find_final(letter_keys, final);
  return k ? k->key : KEY_NONE;
}

KeyCode ss3_key(uint8_t final, const DecoderSetup& setup) {
  const FinalKey* k = nullptr;
  if (setup.terminal == TerminalKind::linux_console) k = find_final(linux_console_keypad, final);
  if (!k && find_final(ss3_keypad_numlock_on, final)) {
    bool numlock = setup.numlock != nullptr && setup.numlock();
    k = find_final(numlock ? ss3_keypad_numlock_on : ss3_keypad_numlock_off, final);
  }
  if (!k) k = find_final(ss3_keypad, final);
  if (!k) k = find_final(letter_keys, final);
  return k ? k->key : KEY_NONE;
}

struct Params {
  long value[8];
  int count;
  long event;    // kitty event type (second field of the modifiers): 3 is a release
  long shifted;  // kitty shifted key (second field of the key number), 0 when not sent
  bool foreign;  // private markers or intermediates: not a key
};

Params parse_params(const uint8_t* p, int len) {
  Params out{};
  out.count = len > 0 ? 1 : 0;
  long ignored = 0;  // sub-fields other than the event type
  long* target = &out.value[0];
  for (int i = 0; i < len; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (*target < 10000000) *target = *target * 10 + (c - '0');
    } else if (c == ';' && out.count < 8) {
      target = &out.value[out.count++];
    } else if (c == ':') {
      if (out.count == 1 && target == &out.value[0])
        target = &out.shifted;
      else if (out.count == 2 && target == &out.value[1])
        target = &out.event;
      else
        target = &ignored;
      *target = 0;
    } else {
      out.foreign = true;
      break;
    }
  }
  return out;
}

int modifier_bits(long param) { return param > 1 ? static_cast<int>((param - 1) & (MOD_SHIFT | MOD_ALT | MOD_CTRL | MOD_META)) : 0; }

// A kitty key number with its modifier parameter. Text keys come this way too
// when every key is reported as an escape code: Shift takes the shifted key
// the terminal sent (that of the keyboard's own layout), and Shift and Caps
// Lock together decide a letter's case.
KeyCode kitty_text_key(long code, long shifted, long param) {
  int mods = modifier_bits(param);
  bool caps = param > 1 && ((param - 1) & MOD_CAPS_LOCK);
  if (!(mods & (MOD_ALT | MOD_CTRL | MOD_META))) {
    if (code >= 'a' && code <= 'z') {
      bool upper = ((mods & MOD_SHIFT) != 0) != caps;
      return char_key(static_cast<uint8_t>(upper ? code - 'a' + 'A' : code));
    }
    if ((mods & MOD_SHIFT) && shifted > 0) return kitty_key(shifted);
  }
  return with_modifiers(kitty_key(code), mods);
}

KeyCode csi_key(const uint8_t* p, int len, uint8_t final) {
  Params ps = parse_params(p, len);
  if (ps.foreign || ps.event == 3) return KEY_NONE;
  int mods = ps.count >= 2 ? modifier_bits(ps.value[1]) : 0;
  long first = ps.count >= 1 ? ps.value[0] : 0;
  if ((final == 'u' || final == '~') && ps.count == 0) return KEY_NONE;
  switch (final) {
    case 'u': return kitty_text_key(first, ps.shifted, ps.count >= 2 ? ps.value[1] : 1);
    case '~':
      if (first == 27 && ps.count >= 3) return with_modifiers(kitty_key(ps.value[2]), mods);
      return with_modifiers(tilde_key(first), mods);
    case '$': return with_modifiers(tilde_key(first), MOD_SHIFT);
    case '^': return with_modifiers(tilde_key(first), MOD_CTRL);
    case '@': return len ? with_modifiers(tilde_key(first), MOD_CTRL | MOD_SHIFT) : KEY_NONE;
    case 'Z': return KEY_SHIFT_TAB;
    default: return with_modifiers(letter_key(final), mods);
  }
}

KeyCode ss3_with_params(const uint8_t* p, int len, uint8_t final, const DecoderSetup& setup) {
  Params ps = parse_params(p, len);
  if (ps.foreign) return KEY_NONE;
  int mods = ps.count ? modifier_bits(ps.value[ps.count - 1]) : 0;
  if (final >= 'a' && final <= 'd') mods |= MOD_CTRL;  // rxvt's Ctrl-arrows
  return with_modifiers(ss3_key(final, setup), mods);
}

struct Parse {
  bool complete;
  int used;
  KeyCode key;  // KEY_NONE: consumed without a key
  bool answer = false;  // the terminal's answer to a question (an OSC or DCS string, the device attributes)
};
constexpr Parse NEED_MORE{false, 0, KEY_NONE};

Parse parse_utf8(const uint8_t* b, int n, bool final) {
  uint8_t lead = b[0];
  int len = (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3 : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
  if (len == 0) return {true, 1, KEY_FOREIGN_CHAR};
  uint32_t cp = lead & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if (i >= n) return final ? Parse{true, n, KEY_FOREIGN_CHAR} : NEED_MORE;
    if ((b[i] & 0xC0) != 0x80) return {true, i, KEY_FOREIGN_CHAR};
    cp = (cp << 6) | (b[i] & 0x3F);
  }
  bool bad = (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
             (cp >= 0xD800 && cp <= 0xDFFF);
  return {true, len, bad ? KEY_FOREIGN_CHAR : unicode_key(cp)};
}

// A control sequence ends in a byte 0x40-0x7E; any other byte outside
// 0x20-0x7E breaks it off and starts afresh.
bool is_final(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool is_sequence_byte(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

bool only_digits(const uint8_t* p, int len) {
  for (int i = 0; i < len; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return len > 0;
}

Parse parse_csi(const uint8_t* b, int n, bool final) {
  if (n > 2 && b[2] == '[') {  // Linux console F1 to F5: ESC [ [ A ... ESC [ [ E
    if (n < 4) return final ? Parse{true, n, KEY_NONE} : NEED_MORE;
    uint8_t f = b[3];
    if (!is_sequence_byte(f)) return {true, 3, KEY_NONE};
    return {true, 4, (f >= 'A' && f <= 'E') ? fkey(f - 'A' + 1) : KEY_NONE};
  }
  for (int i = 2; i < n; ++i) {
    uint8_t c = b[i];
    // rxvt ends Shift-modified keys in '$' (CSI 2 $ is Shift-Ins).
    // CSI ? ... c: the terminal's device attributes, an answer.
    if (c == 'c' && b[2] == '?') return {true, i + 1, KEY_NONE, true};
    if (is_final(c) || (c == '$' && only_digits(b + 2, i - 2))) return {true, i + 1, csi_key(b + 2, i - 2, c)};
    if (!is_sequence_byte(c)) return {true, i, KEY_NONE};
  }
  if (!final) return NEED_MORE;
  return {true, n, n == 2 ? with_modifiers(char_key('['), MOD_ALT) : KEY_NONE};
}

Parse parse_ss3(const uint8_t* b, int n, bool final, const DecoderSetup& setup) {
  for (int i = 2; i < n; ++i) {
    uint8_t c = b[i];
    if ((c >= '0' && c <= '9') || c == ';') continue;
    if (is_final(c)) return {true, i + 1, ss3_with_params(b + 2, i - 2, c, setup)};
    return {true, i, KEY_NONE};
  }
  if (!final) return NEED_MORE;
  return {true, n, n == 2 ? with_modifiers(char_key('O'), MOD_ALT) : KEY_NONE};
}

// ESC ] or ESC P and a digit: an OSC or DCS string, the form of the
// terminal's answers, up to BEL or ST (ESC \). Anything else after ESC ] or
// ESC P is Alt with that key. A string broken off is dropped, never typed.
Parse parse_string(const uint8_t* b, int n, bool final) {
  if (n == 2) return final ? Parse{true, 2, with_modifiers(char_key(b[1]), MOD_ALT)} : NEED_MORE;
  if (b[2] < '0' || b[2] > '9') return {true, 2, with_modifiers(char_key(b[1]), MOD_ALT)};
  for (int i = 3; i < n; ++i) {
    if (b[i] == 0x07) return {true, i + 1, KEY_NONE, true};
    if (b[i] == ESC) {
      if (i + 1 == n) return final ? Parse{true, n, KEY_NONE} : NEED_MORE;
      return b[i + 1] == '\\' ? Parse{true, i + 2, KEY_NONE, true} : Parse{true, i, KEY_NONE};
    }
    if (b[i] < 0x20) return {true, i, KEY_NONE};
  }
  return final ? Parse{true, n, KEY_NONE} : NEED_MORE;
}

// The first key at b[0..n). final: no more bytes will join these.
// A byte above 0x7F: UTF-8, or one byte of the locale's own character set.
Parse parse_high(const uint8_t* b, int n, bool final, const DecoderSetup& setup) {
  if (setup.byte_keys) return {true, 1, setup.byte_keys[b[0] - 0x80]};
  return parse_utf8(b, n, final);
}

Parse parse_at(const uint8_t* b, int n, bool final, const DecoderSetup& setup) {
  if (b[0] != ESC) return b[0] < 0x80 ? Parse{true, 1, char_key(b[0])} : parse_high(b, n, final, setup);
  if (n == 1) return final ? Parse{true, 1, KEY_ESC} : NEED_MORE;
  uint8_t c = b[1];
  if (c == '[') return parse_csi(b, n, final);
  if (c == 'O') return parse_ss3(b, n, final, setup);
  if (c == ']' || c == 'P') return parse_string(b, n, final);
  if (c == ESC) {
    // ESC before a whole sequence is Alt with that key; otherwise the first
    // Esc stands alone and the second starts afresh.
    if (n == 2) return final ? Parse{true, 1, KEY_ESC} : NEED_MORE;
    if (b[2] == '[' || b[2] == 'O') {
      Parse inner = parse_at(b + 1, n - 1, final, setup);
      if (!inner.complete) return NEED_MORE;
      if (inner.used > 2) return {true, inner.used + 1, with_modifiers(inner.key, MOD_ALT)};
    }
    return {true, 1, KEY_ESC};
  }
  if (c < 0x80) return {true, 2, with_modifiers(char_key(c), MOD_ALT)};
  Parse inner = parse_high(b + 1, n - 1, final, setup);  // Alt with a character beyond ASCII: the character
  if (!inner.complete) return NEED_MORE;
  return {true, inner.used + 1, inner.key};
}

int resolve(KeyDecoder& d, bool final, int64_t now_ms, KeyCode* keys) {
  int count = 0;
  int start = 0;
  while (start < d.pending_count) {
    const uint8_t* b = d.pending + start;
    Parse p = parse_at(b, d.pending_count - start, final, d.setup);
    if (!p.complete) break;
    // Return as CR LF (newline mode, telnet) is one Enter: the LF that comes
    // with the CR is dropped; a later one is Ctrl-J. "With" is the sequence
    // wait, as for the bytes of a sequence: a shorter window would let the
    // key depend on whether the LF came in the CR's read or in the next one.
    bool line_feed_after_cr = d.after_cr && p.used == 1 && b[0] == 0x0A && now_ms - d.cr_ms < KEY_SEQUENCE_WAIT_MS;
    d.after_cr = p.used == 1 && b[0] == 0x0D;
    if (d.after_cr) d.cr_ms = now_ms;
    if (p.answer && d.setup.answers) d.setup.answers(b, p.used, now_ms);
    if (p.key != KEY_NONE && !line_feed_after_cr) keys[count++] = p.key;
    start += p.used;
  }
  d.pending_count -= start;
  std::memmove(d.pending, d.pending + start, static_cast<size_t>(d.pending_count));
  if (final) d.skipping = d.skipping_string = false;
  return count;
}

bool expired(const KeyDecoder& d, int64_t now_ms) {
  return (d.pending_count > 0 || d.skipping) && now_ms - d.pending_since_ms >= KEY_SEQUENCE_WAIT_MS;
}

// Whether byte still belongs to the over-long sequence being dropped: a
// sequence's parameters, or a string up to its BEL or ST.
bool skipped(KeyDecoder& d, uint8_t byte) {
  if (!d.skipping_string) return byte >= 0x20 && byte <= 0x3F;
  if (byte == 0x07 || (d.string_esc && byte == '\\')) {
    d.skipping_string = false;
    d.skipping = false;
    return true;
  }
  d.string_esc = byte == ESC;
  return byte == ESC || is_sequence_byte(byte);
}

}  // namespace

void decoder_reset(KeyDecoder& d, const DecoderSetup& setup) {
  d = KeyDecoder{};
  d.setup = setup;
}

int decode_byte(KeyDecoder& d, uint8_t byte, int64_t now_ms, KeyCode* keys) {
  int count = decode_expire(d, now_ms, keys);
  if (d.skipping) {
    d.after_cr = false;
    d.pending_since_ms = now_ms;
    if (skipped(d, byte)) return count;
    d.skipping = d.skipping_string = false;
    if (is_final(byte)) return count;
  }
  d.pending[d.pending_count++] = byte;
  d.pending_since_ms = now_ms;
  count += resolve(d, false, now_ms, keys + count);
  if (d.pending_count == PENDING_MAX) {  // no key is this long: drop it up to its end
    d.skipping_string = d.pending[0] == ESC && (d.pending[1] == ']' || d.pending[1] == 'P');
    d.string_esc = false;
    d.pending_count = 0;
    d.skipping = true;
  }
  return count;
}

int decode_expire(KeyDecoder& d, int64_t now_ms, KeyCode* keys) {
  if (!expired(d, now_ms)) return 0;
  return resolve(d, true, now_ms, keys);
}

int decode_wait_ms(const KeyDecoder& d, int64_t now_ms) {
  if (d.pending_count == 0 && !d.skipping) return -1;
  int64_t left = d.pending_since_ms + KEY_SEQUENCE_WAIT_MS - now_ms;
  return left > 0 ? static_cast<int>(left) : 0;
}
